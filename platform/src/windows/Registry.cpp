/*
 * Reads and writes values under HKEY_LOCAL_MACHINE, always in the 64-bit view, and an environment
 * variable can move the whole tree under a test key. Each call that touches a key normalizes its
 * text with NormalizeKey, resolves it through FullPath and opens or creates it into a Key that
 * closes the handle at scope exit. The writing calls return the Win32 status as an int; the
 * reading ones give an empty or false result on failure. DWORDs and strings are converted to and
 * from the little-endian bytes the registry stores.
 */
#include "platform/Registry.h"

#include <windows.h>

#include <algorithm>

#include "Wide.h"
#include "platform/Env.h"

namespace platform::reg {

namespace {

using windows::Narrow;
using windows::Wide;

// Always the 64-bit view, whichever way the program was built.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// Owns one HKEY and closes it on destruction; copying is deleted so the handle is closed exactly
// once. Out() gives its address for RegOpenKeyExW or RegCreateKeyExW to fill, so it should be
// called only while the key is empty.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (handle_)
            RegCloseKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY* Out() { return &handle_; }
    HKEY Get() const { return handle_; }

  private:
    HKEY handle_ = nullptr;
};

// "\\SOFTWARE\\\\Korvane\\" -> "SOFTWARE\\Korvane".
std::string NormalizeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// The key's path under HKLM: under the key KORVANE_REGISTRY names when the
// tests set it.
std::wstring FullPath(const std::string& normalizedKey) {
    const std::string root = NormalizeKey(GetEnv("KORVANE_REGISTRY"));
    if (root.empty())
        return Wide(normalizedKey);
    // An empty key under a set root means the root itself; e.g. root Test and key A\B give
    // Test\A\B.
    return Wide(normalizedKey.empty() ? root : root + "\\" + normalizedKey);
}

LSTATUS Open(const std::string& normalizedKey, REGSAM access, Key& key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, FullPath(normalizedKey).c_str(), 0, access | kView,
                         key.Out());
}

// Creates the key and its missing parents.
LSTATUS Create(const std::string& normalizedKey, REGSAM access, Key& key) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, FullPath(normalizedKey).c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, access | kView, nullptr, key.Out(), nullptr);
}

int SetValue(const std::string& rawKey, const std::string& name, ValueType type,
             const std::vector<std::uint8_t>& data) {
    const std::string normalized = NormalizeKey(rawKey);
    // An empty normalized key would address the HKLM root itself or the test root, so writes there
    // are refused with kErrorAccessDenied before any registry call.
    if (normalized.empty())
        return kErrorAccessDenied;
    Key key;
    if (const LSTATUS rc = Create(normalized, KEY_SET_VALUE, key); rc != ERROR_SUCCESS)
        return static_cast<int>(rc);
    return static_cast<int>(RegSetValueExW(key.Get(), Wide(name).c_str(), 0,
                                           static_cast<DWORD>(type), data.data(),
                                           static_cast<DWORD>(data.size())));
}

// Registry strings are stored as little-endian UTF-16 with a terminating NUL counted in the size;
// e.g. "A" becomes {0x41, 0, 0, 0}.
std::vector<std::uint8_t> Utf16Bytes(const std::string& text) {
    const std::u16string u = Utf8ToUtf16(text);
    std::vector<std::uint8_t> out;
    out.reserve((u.size() + 1) * 2);
    for (char16_t c : u) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace

std::string StorePath() {
    const std::string root = NormalizeKey(GetEnv("KORVANE_REGISTRY"));
    return root.empty() ? "HKEY_LOCAL_MACHINE (64-bit view)"
                        : "HKEY_LOCAL_MACHINE\\" + root + " (64-bit view)";
}

std::string UserStorePath() {
    return {};
}

bool KeyExists(const std::string& rawKey) {
    Key key;
    const LSTATUS rc = Open(NormalizeKey(rawKey), KEY_QUERY_VALUE, key);
    // A key this user may not read still exists.
    return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

std::optional<RawValue> QueryRaw(const std::string& rawKey, const std::string& name) {
    Key key;
    if (Open(NormalizeKey(rawKey), KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring wideName = Wide(name);
    // Another process may make the value longer between the two calls.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        RawValue value;
        value.data.resize(size);
        const LSTATUS rc =
            RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, value.data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return std::nullopt;
        // The second call may write fewer bytes than the first reported, so the buffer is trimmed
        // to what was written.
        value.data.resize(size);
        value.type = static_cast<ValueType>(type);
        return value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> QueryDword(const std::string& key, const std::string& name) {
    auto v = QueryRaw(key, name);
    // Any type with at most four bytes is accepted and assembled little-endian; e.g. bytes {0x34,
    // 0x12} give 0x1234, and an empty value gives 0.
    if (!v || v->data.size() > 4)
        return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < v->data.size(); ++i)
        n |= std::uint32_t{v->data[i]} << (8 * i);
    return n;
}

std::optional<std::string> QueryString(const std::string& key, const std::string& name,
                                       std::size_t maxBytes) {
    auto v = QueryRaw(key, name);
    // The byte limit is checked before decoding; decoding stops at the first NUL pair, ignores an
    // odd trailing byte and does not check the stored type.
    if (!v || v->data.size() > maxBytes)
        return std::nullopt;
    std::u16string u;
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
        if (c == 0)
            break;
        u.push_back(c);
    }
    return Utf16ToUtf8(u);
}

int CreateKey(const std::string& rawKey) {
    const std::string normalized = NormalizeKey(rawKey);
    if (normalized.empty())
        return kErrorAccessDenied;
    Key key;
    // RegCreateKeyExW also succeeds on an existing key; the handle is closed at once, since only
    // the key's existence is wanted.
    return static_cast<int>(Create(normalized, KEY_QUERY_VALUE, key));
}

int SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
    std::vector<std::uint8_t> data{
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return SetValue(key, name, ValueType::Dword, data);
}

int SetString(const std::string& key, const std::string& name, const std::string& value) {
    return SetValue(key, name, ValueType::String, Utf16Bytes(value));
}

int DeleteValue(const std::string& rawKey, const std::string& name) {
    Key key;
    if (const LSTATUS rc = Open(NormalizeKey(rawKey), KEY_SET_VALUE, key); rc != ERROR_SUCCESS)
        return static_cast<int>(rc);
    return static_cast<int>(RegDeleteValueW(key.Get(), Wide(name).c_str()));
}

int DeleteKey(const std::string& rawKey) {
    const std::string normalized = NormalizeKey(rawKey);
    if (normalized.empty())
        return kErrorAccessDenied;
    {
        Key key;
        LSTATUS rc = Open(normalized,
                          DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, key);
        if (rc == ERROR_SUCCESS)
            rc = RegDeleteTreeW(key.Get(), nullptr);  // its values and sub-keys
        if (rc != ERROR_SUCCESS)
            return static_cast<int>(rc);
    }
    return static_cast<int>(
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, FullPath(normalized).c_str(), kView, 0));
}

std::vector<NamedValue> ListValues(const std::string& rawKey) {
    std::vector<NamedValue> out;
    Key key;
    if (Open(NormalizeKey(rawKey), KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return out;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return out;
    // The longest name reported excludes the terminator, hence the extra slot; both buffers are
    // sized once and grow only if a value changes mid-listing.
    std::vector<wchar_t> name(longestName + 1);
    std::vector<std::uint8_t> data(longestData);
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS rc = RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type,
                                         data.data(), &dataSize);
        if (rc == ERROR_MORE_DATA) {
            // Changed since the sizes were read: grow and read this one again.
            name.resize(name.size() * 2 + 256);
            // Data grows at least to the size the failed call reported, and index is not advanced,
            // so the same value is read again.
            data.resize(std::max<std::size_t>(data.size() * 2, dataSize));
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break;  // ERROR_NO_MORE_ITEMS, or the key went away
        NamedValue value;
        value.name = Narrow(std::wstring_view(name.data(), nameLength));
        value.value.type = static_cast<ValueType>(type);
        value.value.data.assign(data.begin(), data.begin() + dataSize);
        out.push_back(std::move(value));
        ++index;
    }
    return out;
}

std::vector<std::string> ListSubKeys(const std::string& rawKey) {
    std::vector<std::string> out;
    Key key;
    if (Open(NormalizeKey(rawKey), KEY_ENUMERATE_SUB_KEYS, key) != ERROR_SUCCESS)
        return out;
    wchar_t name[256];  // the longest key name the registry allows, and its terminator
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        out.push_back(Narrow(std::wstring_view(name, length)));
    }
    return out;
}

}  // namespace platform::reg
