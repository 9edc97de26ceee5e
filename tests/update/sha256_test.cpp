// The hash a run's log gives for a file a user handed a program.
#include "update/run_log/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TVector {
  const char* name;
  std::string message;
  const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<TVector> {};

TEST_P(Sha256Vectors, GiveTheKnownDigest) {
  EXPECT_EQ(runlog::Sha256Hex(GetParam().message), GetParam().digest);
}

// The examples of FIPS 180-4 and its companion vectors, then lengths on each side of where the
// padding needs a block of its own: 55 bytes leave room for the 0x80 and the length in the last
// block, 56 do not; 63 to 65 around a block's end; 119 and 120 the same after a whole block. (Those
// digests are sha256sum's.)
INSTANTIATE_TEST_SUITE_P(
    Cases, Sha256Vectors,
    ::testing::Values(
        TVector{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        TVector{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        TVector{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        TVector{"SevenHundredBits",
                "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
                "pqrsmn"
                "opqrstnopqrstu",
                "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        TVector{"MillionA", std::string(1'000'000, 'a'),
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        TVector{"A55", std::string(55, 'a'),
                "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        TVector{"A56", std::string(56, 'a'),
                "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        TVector{"A63", std::string(63, 'a'),
                "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        TVector{"A64", std::string(64, 'a'),
                "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        TVector{"A65", std::string(65, 'a'),
                "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        TVector{"A119", std::string(119, 'a'),
                "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        TVector{"A120", std::string(120, 'a'),
                "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Every byte value, the high ones included, which a signed char would turn negative.
TEST(Sha256, TakesEveryByteValue) {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value)
      bytes += static_cast<char>(value);
  }
  EXPECT_EQ(runlog::Sha256Hex(bytes), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
  const auto digest = runlog::Sha256(bytes);
  EXPECT_EQ(digest[0], 0xf3);
  EXPECT_EQ(digest[31], 0x63);
}

}  // namespace
