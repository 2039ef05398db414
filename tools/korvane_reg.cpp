// korvane-reg: reads and writes the machine settings (platform/Registry.h:
// HKLM itself on Windows, its stand-in store elsewhere) in the manner of the
// Windows reg tool.
//   korvane-reg query KEY [/v NAME]
//   korvane-reg add KEY [/v NAME /t REG_SZ|REG_DWORD /d DATA] [/f]
//   korvane-reg delete KEY [/v NAME] [/f]
// KEY is written as HKLM\SOFTWARE\... (or HKEY_LOCAL_MACHINE\...).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "korvane/Version.h"
#include "platform/Console.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace reg = platform::reg;

namespace {

// Goes to stdout for --help and to stderr through Usage; both store paths come from platform::reg,
// so the text shows where this machine's settings actually live.
void PrintUsage(std::ostream& out) {
    out << "usage:\n"
           "  korvane-reg query KEY [/v NAME]\n"
           "  korvane-reg add KEY [/v NAME /t REG_SZ|REG_DWORD /d DATA] [/f]\n"
           "  korvane-reg delete KEY [/v NAME] [/f]\n"
           "  korvane-reg --help | --version\n"
           "KEY: HKLM\\SOFTWARE\\...   store: "
        << reg::StorePath() << "\n";
    const std::string user = reg::UserStorePath();
    // The second line appears only when UserStorePath returns a non-empty path.
    if (!user.empty())
        out << "your own store (written when you cannot write the machine store, read first): "
            << user << "\n";
}

int Usage() {
    PrintUsage(std::cerr);
    return 1;
}

// The store holds the local machine hive only.
std::optional<std::string> SubKey(const std::string& full) {
    // Matches either root name case-insensitively. "HKLM" alone gives an empty subkey, and
    // "hklm\SOFTWARE\X" gives "SOFTWARE\X". "HKEY_LOCAL_MACHINE\SOFTWARE" fails the HKLM test at
    // the underscore, then matches the long name. Any other root, or "HKLMX", gives nullopt.
    for (const char* root : {"HKLM", "HKEY_LOCAL_MACHINE"}) {
        const std::string r = root;
        if (platform::EqualsNoCase(full, r))
            return std::string();
        if (full.size() > r.size() && full[r.size()] == '\\' &&
            platform::EqualsNoCase(full.substr(0, r.size()), r))
            return full.substr(r.size() + 1);
    }
    return std::nullopt;
}

std::string TypeName(reg::ValueType t) {
    return t == reg::ValueType::Dword ? "REG_DWORD" : "REG_SZ";
}

std::string Render(const reg::RawValue& v) {
    if (v.type == reg::ValueType::Dword) {
        std::uint32_t n = 0;
        // The DWORD is read little-endian from at most four bytes, with missing bytes left zero:
        // {0x10, 0x27} renders as 0x2710.
        for (std::size_t i = 0; i < v.data.size() && i < 4; ++i)
            n |= std::uint32_t{v.data[i]} << (8 * i);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", n);
        return buf;
    }
    std::u16string u;
    // The string is read as UTF-16LE in pairs of bytes and cut at the first zero unit; an odd last
    // byte is dropped.
    for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (c == 0)
            break;
        u.push_back(c);
    }
    return platform::Utf16ToUtf8(u);
}

bool Confirm(const std::string& question) {
    // Without a terminal there is nobody to ask, so the answer is no, and the error tells how to
    // skip the question.
    if (!platform::StandardInputIsInteractive()) {
        std::cerr << "ERROR: " << question << " Use /f to confirm without asking.\n";
        return false;
    }
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only an answer starting with y or Y confirms; an empty line or the end of input declines.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

struct Options {
    std::optional<std::string> name, type, data;
    bool force = false;
};

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::size_t from) {
    Options o;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the value after a switch by advancing the loop index, so the value is never read
        // as a switch itself. A switch at the end has no value, which makes the whole parse fail;
        // main then prints the usage.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Switches match case-insensitively, and a repeated switch keeps its last value.
        if (platform::EqualsNoCase(a, "/v")) {
            if (!(o.name = next()))
                return std::nullopt;
        } else if (platform::EqualsNoCase(a, "/t")) {
            if (!(o.type = next()))
                return std::nullopt;
        } else if (platform::EqualsNoCase(a, "/d")) {
            if (!(o.data = next()))
                return std::nullopt;
        } else if (platform::EqualsNoCase(a, "/f")) {
            o.force = true;
        } else {
            std::cerr << "ERROR: Invalid syntax: " << a << "\n";
            return std::nullopt;
        }
    }
    return o;
}

const char* const kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// A missing key, or with /v a missing value, prints the not-found error and returns 1. Otherwise
// the output shows the key line, each value as name, type and rendered data, and then each
// subkey's full path.
int Query(const std::string& full, const std::string& key, const Options& o) {
    if (!reg::KeyExists(key)) {
        std::cerr << kNotFound;
        return 1;
    }
    std::cout << "\nHKEY_LOCAL_MACHINE\\" << key << "\n";
    if (o.name) {
        auto v = reg::QueryRaw(key, *o.name);
        if (!v) {
            std::cerr << kNotFound;
            return 1;
        }
        std::cout << "    " << *o.name << "    " << TypeName(v->type) << "    " << Render(*v)
                  << "\n\n";
        return 0;
    }
    for (const auto& nv : reg::ListValues(key))
        std::cout << "    " << nv.name << "    " << TypeName(nv.value.type) << "    "
                  << Render(nv.value) << "\n";
    std::cout << "\n";
    for (const auto& sub : reg::ListSubKeys(key))
        std::cout << "HKEY_LOCAL_MACHINE\\" << key << "\\" << sub << "\n";
    (void)full;
    return 0;
}

int Add(const std::string& key, const Options& o) {
    // Without /v the key is only created, and /t and /d are ignored.
    if (!o.name) {
        if (reg::CreateKey(key) != reg::kOk) {
            std::cerr << "ERROR: Access is denied.\n";
            return 1;
        }
        std::cout << "The operation completed successfully.\n";
        return 0;
    }
    // A value given no /t is a string; with no /d, a string is stored empty, while REG_DWORD
    // refuses the empty data below.
    const std::string type = o.type.value_or("REG_SZ");
    const std::string data = o.data.value_or("");
    // The question is asked only for a value that already exists and only without /f; declining
    // returns 1.
    if (!o.force && reg::QueryRaw(key, *o.name) &&
        !Confirm("Value " + *o.name + " exists, overwrite?")) {
        std::cout << "The operation was cancelled by the user.\n";
        return 1;
    }
    int rc;
    if (platform::EqualsNoCase(type, "REG_DWORD")) {
        errno = 0;
        char* end = nullptr;
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x10" and "16" both store
        // 16, and "010" stores 8.
        const unsigned long long n = std::strtoull(data.c_str(), &end, 0);
        // Refused when the data is empty, has trailing characters, overflows unsigned long long or
        // exceeds 0xFFFFFFFF, so the cast below never cuts bits.
        if (data.empty() || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull) {
            std::cerr << "ERROR: Invalid syntax. Specify valid numeric value for \"/d\".\n";
            return 1;
        }
        rc = reg::SetDword(key, *o.name, static_cast<std::uint32_t>(n));
    } else if (platform::EqualsNoCase(type, "REG_SZ")) {
        rc = reg::SetString(key, *o.name, data);
    } else {
        std::cerr << "ERROR: Invalid value type " << type << " (REG_SZ or REG_DWORD).\n";
        return 1;
    }
    // Any result other than kOk is reported as access denied.
    if (rc != reg::kOk) {
        std::cerr << "ERROR: Access is denied.\n";
        return 1;
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int Delete(const std::string& key, const Options& o) {
    const std::string what = o.name ? "the registry value " + *o.name : "the registry key " + key;
    // Unlike in Add, the question is asked whether or not the key or value exists.
    if (!o.force && !Confirm("Permanently delete " + what + "?")) {
        std::cout << "The operation was cancelled by the user.\n";
        return 1;
    }
    const int rc = o.name ? reg::DeleteValue(key, *o.name) : reg::DeleteKey(key);
    // A missing key or value is told apart from other failures here, while Add reports every
    // failure alike.
    if (rc == reg::kErrorFileNotFound) {
        std::cerr << kNotFound;
        return 1;
    }
    if (rc != reg::kOk) {
        std::cerr << "ERROR: Access is denied.\n";
        return 1;
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    // --help, -h, /? and --version count only when they are the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
        PrintUsage(std::cout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "korvane-reg (Korvane Crypt) " << KORVANE_VERSION << "\n";
        return 0;
    }
    if (args.size() < 2)
        return Usage();
    const std::string verb = args[0];
    const auto key = SubKey(args[1]);
    // A bare root such as HKLM is refused along with foreign roots, so no operation ever acts on
    // the store's root.
    if (!key || key->empty()) {
        std::cerr << "ERROR: Invalid key name (use HKLM\\...).\n";
        return 1;
    }
    const auto options = ParseOptions(args, 2);
    if (!options)
        return Usage();
    // Verbs match case-insensitively and are checked only after the key and the options pass, so
    // an unknown verb given with a bad key gets the key error.
    if (platform::EqualsNoCase(verb, "query"))
        return Query(args[1], *key, *options);
    if (platform::EqualsNoCase(verb, "add"))
        return Add(*key, *options);
    if (platform::EqualsNoCase(verb, "delete"))
        return Delete(*key, *options);
    return Usage();
}
