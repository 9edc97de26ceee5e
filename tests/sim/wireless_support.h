#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim_test_support.h"

namespace simtest {

// What the Corvane sends for one wireless request: the acknowledgement, and whatever follows it
// (completion, data reply) until a marker identification.
struct TTunnel {
  std::optional<TReply> Acknowledgement;
  std::vector<TReply> After;
};

inline Bytes WirelessRequest(std::uint16_t aAddress, std::uint8_t aHeader, const Bytes& aPayload) {
  Bytes request(3 + aPayload.size());
  request[0] = static_cast<std::uint8_t>(aAddress);
  request[1] = static_cast<std::uint8_t>(aAddress >> 8);
  request[2] = aHeader;
  std::copy(aPayload.begin(), aPayload.end(), request.begin() + 3);
  return request;
}

inline TTunnel Wireless(TStationFixture& f, std::uint16_t aAddress, std::uint8_t aHeader,
                        const Bytes& aPayload) {
  TTunnel tunnel;
  tunnel.Acknowledgement = f.Exchange(0x03, WirelessRequest(aAddress, aHeader, aPayload));
  tunnel.After = f.Pending();
  return tunnel;
}

inline Bytes Acknowledgement(std::uint16_t aAddress, std::uint8_t aHeader, std::uint8_t aStatus = 1) {
  return {static_cast<std::uint8_t>(aAddress), static_cast<std::uint8_t>(aAddress >> 8), aHeader, aStatus};
}

// The tunnel ran as it should: acknowledgement 0x04 and completion 0x06 with status 1, then, when
// the handheld answered, one data reply 0x05 naming address and header. The handheld's answer, or
// empty when none came (or the tunnel went otherwise, which is reported as a failure).
inline std::optional<Bytes> HandheldAnswer(const TTunnel& aTunnel, std::uint16_t aAddress,
                                           std::uint8_t aHeader) {
  if (!aTunnel.Acknowledgement) {
    ADD_FAILURE() << "no acknowledgement";
    return std::nullopt;
  }
  EXPECT_EQ(aTunnel.Acknowledgement->Header, 0x04);
  EXPECT_EQ(aTunnel.Acknowledgement->Data, Acknowledgement(aAddress, aHeader));
  if (aTunnel.After.empty() || aTunnel.After[0].Header != 0x06 || aTunnel.After[0].Data != Bytes{1}) {
    ADD_FAILURE() << "no completion with status 1";
    return std::nullopt;
  }
  if (aTunnel.After.size() == 1) return std::nullopt;
  EXPECT_EQ(aTunnel.After.size(), 2u);
  const TReply& reply = aTunnel.After[1];
  EXPECT_EQ(reply.Header, 0x05);
  if (reply.Data.size() < 3) {
    ADD_FAILURE() << "data reply without address and header";
    return std::nullopt;
  }
  EXPECT_EQ(reply.Length, reply.Data.size() + 2);
  const Bytes echo = Acknowledgement(aAddress, aHeader);
  EXPECT_EQ(Bytes(reply.Data.begin(), reply.Data.begin() + 3), Bytes(echo.begin(), echo.begin() + 3));
  return Bytes(reply.Data.begin() + 3, reply.Data.end());
}

}  // namespace simtest
