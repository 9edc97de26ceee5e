#include "wizard/win32/registry_placement.h"

#include <array>
#include <utility>

#include "wizard/win32/win32_api.h"

namespace wizard::win32 {
namespace {

// A stored value is a number of a few digits; anything longer than this is no number and reads as
// missing.
constexpr DWORD kMaxValueCharacters = 64;

class TKey {
 public:
  explicit TKey(const std::wstring& aPath) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, aPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &fKey, nullptr) != ERROR_SUCCESS) {
      fKey = nullptr;
    }
  }
  ~TKey() {
    if (fKey) RegCloseKey(fKey);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;

  bool Open() const { return fKey != nullptr; }

  // The value as text when it is a string; empty for anything else, a number stored as a DWORD too.
  std::string Text(const wchar_t* aName) const {
    std::array<wchar_t, kMaxValueCharacters + 1> buffer{};
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(fKey, nullptr, aName, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
      return {};
    std::string text;
    for (const wchar_t* c = buffer.data(); *c != L'\0'; ++c) {
      // Only the digits and sign a decimal can hold are of interest; anything else spoils the number.
      text.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    }
    return text;
  }

  void SetText(const wchar_t* aName, const std::string& aText) const {
    const std::wstring wide(aText.begin(), aText.end());
    RegSetValueExW(fKey, aName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY fKey = nullptr;
};

}  // namespace

TRegistryPlacement::TRegistryPlacement(std::wstring aFormName)
    : fKeyPath(L"Software\\Varlow\\CVN_BootLoader\\Forms\\" + std::move(aFormName)) {}

std::optional<TStoredPlacement> TRegistryPlacement::Read() const {
  const TKey key(fKeyPath);
  if (!key.Open()) return std::nullopt;
  return TStoredPlacement{key.Text(L"Left"), key.Text(L"Top"), key.Text(L"Width"), key.Text(L"Height")};
}

void TRegistryPlacement::Save(TPoint aTopLeft, bool aNormalState, bool aMaximized) const {
  const TKey key(fKeyPath);
  if (!key.Open()) return;
  key.SetText(L"Usage", std::to_string(NextUsage(key.Text(L"Usage"))));
  if (aNormalState) {
    key.SetText(L"Left", std::to_string(aTopLeft.X));
    key.SetText(L"Top", std::to_string(aTopLeft.Y));
  }
  key.SetText(L"Maximized", aMaximized ? "1" : "0");
}

}  // namespace wizard::win32
