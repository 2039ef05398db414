// Throughput of EncryptFile / DecryptFile against `openssl enc -aes-256-cbc`
// on the same file. Usage: korvane_crypter_bench [MiB (256)] [work folder ($TMPDIR)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Cipher.h"
#include "engine/Crypter.h"

namespace fs = std::filesystem;

namespace {

// Elapsed time since `start` on the monotonic clock, in seconds as a double.
double Seconds(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes exactly `size` bytes of xorshift64 output in 1 MiB pieces (131072 words of 8 bytes). The
// fixed seed makes every run write the same bytes.
void WriteRandomFile(const std::string& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last piece is cut to what remains. For example, 1.5 MiB writes one full piece and
        // then 524288 bytes.
        const std::uint64_t piece = std::min<std::uint64_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
        written += piece;
    }
}

// Reads both files 1 MiB at a time. A differing read count means the lengths differ.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> bx(1 << 20);
    std::vector<char> by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() ||
            !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    // The files match only when both streams ran out on the same read. For two 1 MiB files, the
    // second read returns 0 bytes from each and fails both.
    return !x && !y;
}

// Times a shell command by wall clock. Any non-zero status ends the whole program with exit code
// 1.
double Run(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
    // mkdtemp rewrites the six X's in place, so the pattern is copied into a writable
    // NUL-terminated buffer.
    std::string pattern = base + "/korvane-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = name.data();
    // Log and registry stay inside the work folder.
    setenv("KORVANE_PROGRAM_DIR", work.c_str(), 1);
    setenv("KORVANE_REGISTRY", (work + "/registry.db").c_str(), 1);
    fs::create_directories(work + "/out");

    // Converts MiB to bytes: 256 << 20 = 268435456.
    const std::uint64_t size = mib << 20;
    const std::string source = work + "/data.bin";
    WriteRandomFile(source, size);
    // Rates use decimal megabytes, so 256 MiB counts as about 268.4 MB.
    const double megabytes = static_cast<double>(size) / 1e6;

    CKorvaneCrypter crypter;
    const std::string password = "bench-password";
    auto start = std::chrono::steady_clock::now();
    // Only the EncryptFile call is timed. A non-zero code stops the run before any rate is
    // printed.
    int code = crypter.EncryptFile(source, "data.bin.tmp", work + "/data.KRVN", password, nullptr);
    const double ourEncrypt = Seconds(start);
    if (code != 0) {
        std::fprintf(stderr, "EncryptFile gave %d\n", code);
        return 1;
    }
    start = std::chrono::steady_clock::now();
    code =
        crypter.DecryptFile(work + "/data.KRVN", work + "/out/data", "", false, password, nullptr);
    const double ourDecrypt = Seconds(start);
    // The decrypted file is located through crypter.outputPath rather than the requested path, and
    // it must match the source byte for byte.
    if (code != 0 || !SameContent(source, crypter.outputPath)) {
        std::fprintf(stderr, "DecryptFile gave %d or a different file\n", code);
        return 1;
    }
    fs::remove(crypter.outputPath);

    // openssl gets the key PasswordToKey derives from the same password, written as two lowercase
    // hex digits per byte.
    const engine::AesKey key = engine::PasswordToKey(std::string_view(password));
    std::string keyHex;
    char hex[3];
    for (std::uint8_t b : key) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        keyHex += hex;
    }
    // Both openssl runs share this key and fixed IV, so the decryption undoes the encryption.
    const std::string common =
        "openssl enc -aes-256-cbc -K " + keyHex + " -iv 000102030405060708090a0b0c0d0e0f ";
    // Paths are wrapped in single quotes for the shell.
    const double sslEncrypt = Run(common + "-e -in '" + source + "' -out '" + work + "/data.ossl'");
    const double sslDecrypt =
        Run(common + "-d -in '" + work + "/data.ossl' -out '" + work + "/out/data.ossl.plain'");
    if (!SameContent(source, work + "/out/data.ossl.plain")) {
        std::fprintf(stderr, "openssl round trip differs\n");
        return 1;
    }

    std::printf("file: %llu MiB\n", static_cast<unsigned long long>(mib));
    std::printf("%-10s %14s %14s %8s\n", "", "crypter MB/s", "openssl MB/s", "ratio");
    // The ratio divides openssl's time by the crypter's time, which equals the crypter's
    // throughput over openssl's. If ours takes 2.0 s and openssl 1.0 s, the ratio is 0.50.
    std::printf("%-10s %14.1f %14.1f %8.2f\n", "encrypt", megabytes / ourEncrypt,
                megabytes / sslEncrypt, sslEncrypt / ourEncrypt);
    std::printf("%-10s %14.1f %14.1f %8.2f\n", "decrypt", megabytes / ourDecrypt,
                megabytes / sslDecrypt, sslDecrypt / ourDecrypt);
    std::printf("(ratio = crypter throughput / openssl throughput)\n");
    // Deletes the work folder, including the log and registry placed there. The early failure
    // returns leave it on disk.
    fs::remove_all(work);
    return 0;
}
