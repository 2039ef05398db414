/*
 * Keeps a key and value registry in SQLite files: a machine store and, for non-root users, a
 * per-user store. Keys are backslash-separated paths, normalized before every lookup, and values
 * are typed blobs holding little-endian numbers or UTF-16 text. Reads try the user store first and
 * fall back to the machine store, and listings merge both with the user's entries winning. Writes
 * go to the machine store unless this user cannot write it, and deletes go to whichever store
 * holds the item. Each write opens its store, ensures the schema and runs inside one immediate
 * transaction.
 */
#include "platform/Registry.h"

#include <cctype>
#include <cerrno>
#include <memory>
#include <set>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Diagnostics.h"
#include "platform/Env.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace platform::reg {

namespace {

// Both tables match paths and names without regard to ASCII case. The display column keeps the
// spelling given when the row was first inserted, for listings.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE, display TEXT);"
    "CREATE TABLE IF NOT EXISTS vals(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
    " display TEXT, type INTEGER, data BLOB, PRIMARY KEY(key, name));";

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// "\\SOFTWARE\\\\Korvane\\" -> "SOFTWARE\\Korvane".
std::string NormalizeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        // Drops a leading backslash and any backslash right after another, collapsing runs to one.
        // A key made only of backslashes becomes empty, which the writers reject.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// db may be null when no connection exists, and then only the caller's text is reported.
void Report(const std::string& path, const std::string& what, sqlite3* db) {
    ReportDiagnostic("### Registry store " + path + ": " + what +
                     (db ? std::string(": ") + sqlite3_errmsg(db) : std::string()));
}

// The folder that holds `path`, or its nearest existing ancestor when the
// folder is still to be made.
std::string ExistingFolderOf(const std::string& path) {
    std::string folder = FolderPart(path);
    // Climbs toward the top until a folder that exists is found.
    while (!folder.empty() && !IsDirectory(folder)) {
        const std::string parent = FolderPart(folder);
        // Stops when FolderPart returns its own input, so the loop cannot spin at the top.
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder.empty() ? std::string("/") : folder;
}

// SQLite writes a journal beside the store, so its folder must be writable too.
bool MachineStoreWritable() {
    // An existing store needs both the file and its folder writable, because of the journal.
    const std::string path = StorePath();
    if (PathExists(path))
        return access(path.c_str(), W_OK) == 0 && access(FolderPart(path).c_str(), W_OK) == 0;
    // A store still to be made needs write and search access on the nearest existing ancestor,
    // since the missing folders and the file are created under it.
    return access(ExistingFolderOf(path).c_str(), W_OK | X_OK) == 0;
}

// Where writes go: the machine store, or the user's own store when this user
// cannot write the machine store.
std::string WriteStorePath() {
    const std::string user = UserStorePath();
    // Root gets an empty user path, so root always writes the machine store.
    if (!user.empty() && !MachineStoreWritable())
        return user;
    return StorePath();
}

// Stores that reads consult, the one that wins first.
std::vector<std::string> ReadStorePaths() {
    std::vector<std::string> paths;
    // The user store is listed only when its file exists. The machine store is always listed, and
    // a missing one simply reads as empty.
    if (std::string user = UserStorePath(); !user.empty() && PathExists(user))
        paths.push_back(user);
    paths.push_back(StorePath());
    return paths;
}

// Read access: nullptr when the store is missing (empty registry) or unusable.
Db OpenForReading(const std::string& path) {
    // A missing file is neither reported nor created, because the read-only open below never
    // creates.
    if (!PathExists(path))
        return nullptr;
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before rc is checked, so a connection SQLite allocates on a failed
    // open is still closed.
    Db db(raw);
    if (rc != SQLITE_OK) {
        Report(path, "cannot be opened", db.get());
        return nullptr;
    }
    // Waits up to 10 seconds on a store locked by a writer rather than failing at once.
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

Db OpenForWriting(const std::string& path, int& error) {
    const std::string folder = FolderPart(path);
    if (!folder.empty() && !IsDirectory(folder)) {
        // Create the missing folders (the store's own folder may be new on
        // this machine); a user's own store is private to them.
        const bool userStore = path != StorePath();
        std::string partial;
        // Builds each prefix of the folder and makes those that are missing. For "/a/b", the
        // search starts past the leading slash and yields "/a", then the whole "/a/b" once find
        // returns npos.
        for (std::size_t pos = 0; pos != std::string::npos;) {
            pos = folder.find('/', pos + 1);
            partial = folder.substr(0, pos);
            if (!partial.empty() && !IsDirectory(partial)) {
                // Creation results are not checked here; a folder that could not be made shows up
                // as an open failure below.
                if (userStore)
                    ::mkdir(partial.c_str(), 0700);
                else
                    CreateFolder(partial);
            }
        }
    }
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        Report(path, "cannot be opened for writing", db.get());
        // Every open or schema failure is reported to callers as kErrorAccessDenied.
        error = kErrorAccessDenied;
        return nullptr;
    }
    sqlite3_busy_timeout(db.get(), 10000);
    // The schema uses IF NOT EXISTS, so running it on every open sets up a new file and leaves an
    // existing one alone.
    if (sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(path, "cannot be prepared", db.get());
        error = kErrorAccessDenied;
        return nullptr;
    }
    error = kOk;
    return db;
}

Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // On failure the connection's error message stays readable by the caller through
    // sqlite3_errmsg.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return nullptr;
    return Stmt(s);
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as a loop's prefix may go
    // away before the step. The explicit length binds the whole string.
    sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs one write in an immediate transaction, so concurrent writers queue up
// on the busy timeout instead of losing each other's values.
template <class F>
int WriteTransaction(const std::string& path, F body) {
    int error = kOk;
    Db db = OpenForWriting(path, error);
    if (!db)
        return error;
    // IMMEDIATE takes the write lock up front, so a second writer waits on the busy timeout here
    // instead of failing partway through its changes.
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(path, "is busy", db.get());
        return kErrorAccessDenied;
    }
    const int rc = body(db.get());
    // Any error from the body rolls back everything it did, including parent keys it already
    // inserted.
    if (rc != kOk) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(path, "cannot commit", db.get());
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return kErrorAccessDenied;
    }
    return kOk;
}

// Inserts every prefix that ends at a backslash, then the key itself. "A\B\C" inserts "A", "A\B"
// and "A\B\C". OR IGNORE leaves existing rows and their display spelling untouched.
int InsertKeyWithParents(sqlite3* db, const std::string& key) {
    Stmt s = Prepare(db, "INSERT OR IGNORE INTO keys(path, display) VALUES(?1, ?1)");
    if (!s)
        return kErrorAccessDenied;
    for (std::size_t pos = 0;;) {
        pos = key.find('\\', pos);
        const std::string prefix = key.substr(0, pos);
        // The statement is reset before each rebinding so one prepared statement serves all
        // prefixes.
        sqlite3_reset(s.get());
        BindText(s.get(), 1, prefix);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return kErrorAccessDenied;
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    return kOk;
}

int SetValue(const std::string& rawKey, const std::string& name, ValueType type,
             const std::vector<std::uint8_t>& data) {
    const std::string key = NormalizeKey(rawKey);
    // The key is normalized before the emptiness check, so "\\" is rejected here.
    if (key.empty())
        return kErrorAccessDenied;
    return WriteTransaction(WriteStorePath(), [&](sqlite3* db) {
        if (int rc = InsertKeyWithParents(db, key); rc != kOk)
            return rc;
        // On conflict only the type and data change. The stored display spelling of the name stays
        // as first written.
        Stmt s =
            Prepare(db,
                    "INSERT INTO vals(key, name, display, type, data) VALUES(?1, ?2, ?2, ?3, ?4)"
                    " ON CONFLICT(key, name) DO UPDATE SET type = ?3, data = ?4");
        if (!s)
            return kErrorAccessDenied;
        BindText(s.get(), 1, key);
        BindText(s.get(), 2, name);
        sqlite3_bind_int(s.get(), 3, static_cast<int>(type));
        sqlite3_bind_blob(s.get(), 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        return sqlite3_step(s.get()) == SQLITE_DONE ? kOk : kErrorAccessDenied;
    });
}

// Encodes text as little-endian UTF-16 with a two-byte terminator. "ab" becomes 61 00 62 00 00 00,
// and the reserve covers the terminator unit.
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
    // An environment override, else a fixed default path.
    std::string path = GetEnv("KORVANE_REGISTRY");
    return path.empty() ? std::string("/var/lib/korvane/registry.db") : path;
}

// Gives an empty result, meaning no user store, for root and when no absolute config or home
// folder can be found. Otherwise it tries the override, then XDG_CONFIG_HOME, then HOME, then the
// password database, accepting only absolute paths.
std::string UserStorePath() {
    if (geteuid() == 0)
        return {};
    if (std::string path = GetEnv("KORVANE_USER_REGISTRY"); !path.empty())
        return path;
    if (std::string config = GetEnv("XDG_CONFIG_HOME"); !config.empty() && config[0] == '/')
        return config + "/korvane/registry.db";
    std::string home = GetEnv("HOME");
    if (home.empty() || home[0] != '/') {
        const passwd* pw = getpwuid(geteuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    if (home.empty() || home[0] != '/')
        return {};
    return home + "/.config/korvane/registry.db";
}

namespace {

bool KeyExistsIn(const std::string& path, const std::string& key) {
    Db db = OpenForReading(path);
    if (!db)
        return false;
    Stmt s = Prepare(db.get(), "SELECT 1 FROM keys WHERE path = ?1");
    if (!s) {
        // A file that is no registry (or a corrupt one) reads as empty.
        if (sqlite3_errcode(db.get()) != SQLITE_ERROR ||
            std::string(sqlite3_errmsg(db.get())).find("no such table") == std::string::npos)
            Report(path, "cannot be read", db.get());
        return false;
    }
    BindText(s.get(), 1, key);
    const int rc = sqlite3_step(s.get());
    // Step errors are reported but still count as "not found".
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Report(path, "cannot be read", db.get());
    return rc == SQLITE_ROW;
}

std::optional<RawValue> QueryRawIn(const std::string& path, const std::string& key,
                                   const std::string& name) {
    Db db = OpenForReading(path);
    if (!db)
        return std::nullopt;
    Stmt s = Prepare(db.get(), "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    if (!s) {
        // Only the message is checked here, so a missing table stays unreported whatever its error
        // code.
        if (std::string(sqlite3_errmsg(db.get())).find("no such table") == std::string::npos)
            Report(path, "cannot be read", db.get());
        return std::nullopt;
    }
    BindText(s.get(), 1, key);
    BindText(s.get(), 2, name);
    const int rc = sqlite3_step(s.get());
    // No row gives nullopt, which lets QueryRaw go on to the next store.
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            Report(path, "cannot be read", db.get());
        return std::nullopt;
    }
    RawValue v;
    v.type = static_cast<ValueType>(sqlite3_column_int(s.get(), 0));
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 1));
    const int n = sqlite3_column_bytes(s.get(), 1);
    // A NULL or zero-length blob leaves data empty.
    if (blob && n > 0)
        v.data.assign(blob, blob + n);
    return v;
}

}  // namespace

bool KeyExists(const std::string& rawKey) {
    const std::string key = NormalizeKey(rawKey);
    for (const std::string& path : ReadStorePaths()) {
        if (KeyExistsIn(path, key))
            return true;
    }
    return false;
}

std::optional<RawValue> QueryRaw(const std::string& rawKey, const std::string& name) {
    const std::string key = NormalizeKey(rawKey);
    for (const std::string& path : ReadStorePaths()) {
        // The first store holding the value wins, so a user value shadows the machine one. A value
        // absent from the user store falls through to the machine store.
        if (auto value = QueryRawIn(path, key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> QueryDword(const std::string& key, const std::string& name) {
    auto v = QueryRaw(key, name);
    // The stored type is not checked. Up to 4 bytes are read little-endian and shorter data is
    // zero-extended, so {0x34, 0x12} gives 0x1234. More than 4 bytes gives nullopt.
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
    // maxBytes bounds the raw blob, terminator included.
    if (!v || v->data.size() > maxBytes)
        return std::nullopt;
    std::u16string u;
    // Reads 16-bit little-endian units up to the first zero unit. A trailing odd byte is ignored.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
        if (c == 0)
            break;
        u.push_back(c);
    }
    return Utf16ToUtf8(u);
}

int CreateKey(const std::string& rawKey) {
    const std::string key = NormalizeKey(rawKey);
    if (key.empty())
        return kErrorAccessDenied;
    return WriteTransaction(WriteStorePath(),
                            [&](sqlite3* db) { return InsertKeyWithParents(db, key); });
}

int SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
    // Little-endian, so 0x01020304 is stored as 04 03 02 01.
    std::vector<std::uint8_t> data{
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return SetValue(key, name, ValueType::Dword, data);
}

int SetString(const std::string& key, const std::string& name, const std::string& value) {
    return SetValue(key, name, ValueType::String, Utf16Bytes(value));
}

// A delete acts on the user's own store while that store holds the key or
// value (the user cannot change the machine store), else on the machine store.
std::string DeleteStorePath(const std::string& key, const std::string* name) {
    const std::string user = UserStorePath();
    if (!user.empty() && PathExists(user) &&
        (name ? QueryRawIn(user, key, *name).has_value() : KeyExistsIn(user, key)))
        return user;
    return StorePath();
}

int DeleteValue(const std::string& rawKey, const std::string& name) {
    const std::string key = NormalizeKey(rawKey);
    const std::string path = DeleteStorePath(key, &name);
    // A missing store means nothing to delete. Checking here keeps OpenForWriting from creating an
    // empty store just to delete from it.
    if (!PathExists(path))
        return kErrorFileNotFound;
    return WriteTransaction(path, [&](sqlite3* db) {
        Stmt s = Prepare(db, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
        if (!s)
            return kErrorAccessDenied;
        BindText(s.get(), 1, key);
        BindText(s.get(), 2, name);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            return kErrorAccessDenied;
        // Zero changed rows means the value was not in the chosen store.
        return sqlite3_changes(db) > 0 ? kOk : kErrorFileNotFound;
    });
}

int DeleteKey(const std::string& rawKey) {
    const std::string key = NormalizeKey(rawKey);
    if (key.empty())
        return kErrorAccessDenied;
    const std::string path = DeleteStorePath(key, nullptr);
    if (!PathExists(path))
        return kErrorFileNotFound;
    return WriteTransaction(path, [&](sqlite3* db) {
        // Each statement removes the key itself and every descendant, matched by LIKE on the key
        // plus a backslash and %. LIKE, like NOCASE, ignores ASCII case.
        Stmt a = Prepare(db, "DELETE FROM vals WHERE key = ?1 OR key LIKE ?2 ESCAPE '!'");
        Stmt b = Prepare(db, "DELETE FROM keys WHERE path = ?1 OR path LIKE ?2 ESCAPE '!'");
        if (!a || !b)
            return kErrorAccessDenied;
        // Escape LIKE wildcards in the key itself.
        std::string pattern;
        for (char c : key) {
            // '!' is the declared escape, so key "A_B" gives the pattern "A!_B\%". The backslash
            // is not an escape character and matches literally.
            if (c == '%' || c == '_' || c == '!')
                pattern.push_back('!');
            pattern.push_back(c);
        }
        pattern += "\\%";
        for (sqlite3_stmt* s : {a.get(), b.get()}) {
            BindText(s, 1, key);
            BindText(s, 2, pattern);
        }
        if (sqlite3_step(a.get()) != SQLITE_DONE)
            return kErrorAccessDenied;
        if (sqlite3_step(b.get()) != SQLITE_DONE)
            return kErrorAccessDenied;
        // sqlite3_changes counts only the last statement, the keys delete, so success means at
        // least one key row was removed.
        return sqlite3_changes(db) > 0 ? kOk : kErrorFileNotFound;
    });
}

namespace {

std::vector<NamedValue> ListValuesIn(const std::string& path, const std::string& key) {
    std::vector<NamedValue> out;
    Db db = OpenForReading(path);
    // Any open or prepare failure yields an empty list without a report.
    if (!db)
        return out;
    // The ORDER BY uses the column's NOCASE collation, so names sort without regard to ASCII case.
    Stmt s = Prepare(db.get(), "SELECT display, type, data FROM vals WHERE key = ?1 ORDER BY name");
    if (!s)
        return out;
    BindText(s.get(), 1, key);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        NamedValue nv;
        nv.name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        nv.value.type = static_cast<ValueType>(sqlite3_column_int(s.get(), 1));
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 2));
        const int n = sqlite3_column_bytes(s.get(), 2);
        if (blob && n > 0)
            nv.value.data.assign(blob, blob + n);
        out.push_back(std::move(nv));
    }
    return out;
}

// Scans every key and keeps only direct children of key. For key "A", the entry "a\B" yields "B",
// while "A\B\C" is skipped because a backslash follows the child name.
std::vector<std::string> ListSubKeysIn(const std::string& path, const std::string& key) {
    std::vector<std::string> out;
    Db db = OpenForReading(path);
    if (!db)
        return out;
    Stmt s = Prepare(db.get(), "SELECT display FROM keys ORDER BY path");
    if (!s)
        return out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const std::string sub = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (sub.size() > key.size() + 1 && sub[key.size()] == '\\' &&
            EqualsNoCase(std::string_view(sub).substr(0, key.size()), key) &&
            sub.find('\\', key.size() + 1) == std::string::npos)
            out.push_back(sub.substr(key.size() + 1));
    }
    return out;
}

// Folds ASCII case byte by byte, for the duplicate checks in the merged listings.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The stores merged, names compared without regard to case; the user's own
// store wins and comes first.
std::vector<NamedValue> ListValues(const std::string& rawKey) {
    const std::string key = NormalizeKey(rawKey);
    std::vector<NamedValue> out;
    // The lowercased names already taken. Because the user store is read first, its entry wins and
    // the machine store adds only names not yet seen.
    std::set<std::string> seen;
    for (const std::string& path : ReadStorePaths()) {
        for (NamedValue& nv : ListValuesIn(path, key)) {
            if (seen.insert(Lower(nv.name)).second)
                out.push_back(std::move(nv));
        }
    }
    return out;
}

std::vector<std::string> ListSubKeys(const std::string& rawKey) {
    const std::string key = NormalizeKey(rawKey);
    std::vector<std::string> out;
    // Subkey names are merged the same way, so a child present in both stores appears once, with
    // the user store's spelling.
    std::set<std::string> seen;
    for (const std::string& path : ReadStorePaths()) {
        for (std::string& sub : ListSubKeysIn(path, key)) {
            if (seen.insert(Lower(sub)).second)
                out.push_back(std::move(sub));
        }
    }
    return out;
}

}  // namespace platform::reg
