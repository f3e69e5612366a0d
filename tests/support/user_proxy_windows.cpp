/*
 * Switches the current user's Windows proxy settings in the registry for the life of a UserProxy.
 * The constructor builds the new values, and for each one reads what is there, records it and only
 * then overwrites it. The destructor walks that record, writing back values that existed and
 * deleting those that did not. Strings are turned into raw registry bytes first, so saving and
 * restoring handle every type alike.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "test_proxy.h"

// The current user's Internet Settings, as Internet Options writes them: the values of the key
// itself, and the connection settings blob beside them that WinHTTP reads.
namespace {

const wchar_t settings_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t connections_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The key and name are borrowed pointers; they point at constant arrays and literals, so a saved
// Value stays valid after the constructor returns.
struct Value {
    const wchar_t* key;
    const wchar_t* name;
    DWORD type;
    std::string data;
};

// Asks for the size first, then for the data. RRF_NOEXPAND keeps environment references in a
// string unexpanded, so the value can be written back as it was.
std::optional<Value> read_value(const wchar_t* key, const wchar_t* name)
{
    DWORD type = 0, size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(size, '\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call sets size to the bytes it really delivered, which may be fewer than first
    // announced.
    data.resize(size);
    return Value{key, name, type, data};
}

void write_value(const Value& value)
{
    HKEY key = nullptr;
    // Opens the key, or creates it when the user does not have it yet.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, value.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, value.name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                   static_cast<DWORD>(value.data.size()));
    RegCloseKey(key);
}

// Widens ASCII to UTF-16 little-endian, terminator included, as REG_SZ data needs: "ab" becomes
// the six bytes 61 00 62 00 00 00. Other characters would come out wrong.
std::string wide_value(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii + '\0') {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Lowest byte first: 0x46 is stored as 46 00 00 00.
void append_dword(std::string& blob, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        blob += static_cast<char>(value >> (8 * i));
}

// A length and then the bytes, without a terminator: "localhost" is 09 00 00 00 and nine
// characters.
void append_text(std::string& blob, const std::string& text)
{
    append_dword(blob, static_cast<std::uint32_t>(text.size()));
    blob += text;
}

// The blob: version 0x46, a change counter, flags (1 direct, 2 manual proxy, 4 PAC script, 8
// detect automatically), the proxy, the bypass list, the PAC address, then fields left zero.
std::string connection_settings(const std::string& proxy, const std::string& bypass)
{
    std::string blob;
    append_dword(blob, 0x46);
    append_dword(blob, 1);
    append_dword(blob, 1 | 2);
    append_text(blob, proxy);
    append_text(blob, bypass);
    append_text(blob, "");
    blob.append(32, '\0');
    return blob;
}

}  // namespace

struct UserProxy::Saved {
    std::vector<std::pair<Value, bool>> before;  // each value, and whether it was there
};

UserProxy::UserProxy(const std::string& host, const std::string& bypass) : saved_(std::make_unique<Saved>())
{
    std::string windows_bypass = bypass;
    // Windows separates bypass entries with semicolons: "a,b" becomes "a;b".
    std::replace(windows_bypass.begin(), windows_bypass.end(), ',', ';');
    const DWORD enable = 1;
    const Value values[] = {
        {settings_key, L"ProxyEnable", REG_DWORD, std::string(reinterpret_cast<const char*>(&enable), sizeof enable)},
        {settings_key, L"ProxyServer", REG_SZ, wide_value(host)},
        {settings_key, L"ProxyOverride", REG_SZ, wide_value(windows_bypass)},
        {connections_key, L"DefaultConnectionSettings", REG_BINARY, connection_settings(host, windows_bypass)},
    };
    for (const Value& value : values) {
        std::optional<Value> before = read_value(value.key, value.name);
        // For a value that was absent, the new one is stored just to carry the key and name that
        // the destructor deletes.
        saved_->before.emplace_back(before.value_or(value), before.has_value());
        write_value(value);
    }
}

UserProxy::~UserProxy()
{
    for (const auto& [value, was_there] : saved_->before) {
        if (was_there)
            write_value(value);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, value.key, value.name);
    }
}
