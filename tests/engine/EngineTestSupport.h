/*
 * Gives the engine tests a fixture holding a sandbox with a docs folder and a crypter, plus byte
 * helpers. The call-back classes record what the crypter reports: progress percents, chunk gates
 * and each existing-output question, with optional hooks that let a test act in the middle of an
 * operation. BuildContainer writes a container without the crypter, from PlainHeader and
 * PlainDataArea, so tests can compare the crypter with a layout built by hand.
 */
#pragma once
// Shared helpers of the engine tests: a sandbox with a crypter, recording
// call-backs, and a container builder that lays out the format byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Cipher.h"
#include "engine/Crypter.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/AppContext.h"
#include "support/Log.h"

namespace enginetest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The product key is created first so SetString has a key to write into; any non-zero result fails
// the test.
inline void SetDataEncVersion(const std::string& text) {
    platform::reg::CreateKey(support::ProductKey());
    ASSERT_EQ(platform::reg::SetString(support::ProductKey(), "DataEncVersion", text), 0);
}

// Only direct entries, by file name; directory_iterator throws if the folder is missing.
inline std::set<std::string> ListNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Little-endian read: bytes 01 02 03 04 give 0x04030201; offset + 3 must lie inside data.
inline std::uint32_t Le32(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint32_t>(data[offset]) | (data[offset + 1] << 8) |
           (data[offset + 2] << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

// The plain data area of a file: its bytes, "KRVN", zero fill to a whole block.
inline Bytes PlainDataArea(const Bytes& source) {
    Bytes area = source;
    area.insert(area.end(), {'K', 'R', 'V', 'N'});
    // There is always fill after the mark: 5 bytes plus the mark make 9, rounded up to 16; 12
    // bytes make exactly 16 and still round up to 32, one whole zero block more.
    area.resize(16 * ((source.size() + 4) / 16 + 1), 0);
    return area;
}

inline Bytes PlainHeader(const std::u16string& name, const std::u16string& password,
                         std::uint32_t version) {
    Bytes header(engine::kHeaderSize, 0);
    // The name goes in as UTF-16LE from byte 0, cut at 520 units (1040 bytes); the password
    // follows from byte 1040 and the version, little-endian, at 1172.
    for (std::size_t i = 0; i < name.size() && i < 520; ++i) {
        header[2 * i] = static_cast<std::uint8_t>(name[i]);
        header[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    for (std::size_t i = 0; i < password.size(); ++i) {
        header[1040 + 2 * i] = static_cast<std::uint8_t>(password[i]);
        header[1040 + 2 * i + 1] = static_cast<std::uint8_t>(password[i] >> 8);
    }
    for (int i = 0; i < 4; ++i)
        header[1172 + i] = static_cast<std::uint8_t>(version >> (8 * i));
    return header;
}

// A container laid out by hand: magic, IV, header (73 blocks chained from
// the IV), data area chained from the header's last ciphertext block.
inline Bytes BuildContainer(const std::u16string& name, const std::u16string& password,
                            std::uint32_t version, Bytes plainArea) {
    engine::AesSchedule schedule;
    const engine::AesKey key = engine::PasswordToKey(std::u16string_view(password));
    engine::AesSetEncryptKey(schedule, key.data());
    engine::AesBlock iv{};
    // Fixed IV bytes 0xA0 to 0xAF make the container the same on every run.
    for (std::size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<std::uint8_t>(0xA0 + i);
    Bytes header = PlainHeader(name, password, version);
    engine::AesBlock chain = iv;
    engine::CbcEncrypt(header.data(), 73, schedule, chain.data());
    // plainArea's size must be a multiple of 16: size / 16 drops any remainder, which would then
    // be appended unencrypted.
    engine::CbcEncrypt(plainArea.data(), static_cast<std::uint32_t>(plainArea.size() / 16),
                       schedule, chain.data());
    // Magic, IV, encrypted header and encrypted data area are appended in that order.
    Bytes container = ToBytes("KRVANEE");
    container.insert(container.end(), iv.begin(), iv.end());
    container.insert(container.end(), header.begin(), header.end());
    container.insert(container.end(), plainArea.begin(), plainArea.end());
    return container;
}

class FixedResolver : public ExistingOutputResolver {
  public:
    explicit FixedResolver(CKorvaneCrypter& crypter) : crypter_(crypter) {}
    // Each question is recorded and answered by setting the crypter's saveAsPath to the preset
    // answer; the crypter must outlive the resolver.
    void ResolveExistingOutput(const std::string& tentativePath) override {
        asked.push_back(tentativePath);
        crypter_.saveAsPath = answer;
    }
    std::string answer;
    std::vector<std::string> asked;

  private:
    CKorvaneCrypter& crypter_;
};

class RecordingSink : public ProgressSink {
  public:
    void ShowCryptProgress(int percent) override {
        // Every report is kept in order; the hook lets a test stop or kill the process at a chosen
        // report.
        percents.push_back(percent);
        if (onProgress)
            onProgress(percent);
    }
    // Null unless a test sets a resolver.
    ExistingOutputResolver* OutputResolver() override { return resolver; }
    void PassChunkGate() override {
        // The count starts at 1 for the first gate, and the hook is given the running count.
        ++gates;
        if (onGate)
            onGate(gates);
    }
    std::vector<int> percents;
    ExistingOutputResolver* resolver = nullptr;
    std::function<void(int)> onProgress;
    int gates = 0;
    std::function<void(int)> onGate;
};

// A sandbox with "docs/" for sources and containers and a crypter.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        std::filesystem::create_directories(Docs());
        // Resets the log cache so each test starts without one left by an earlier test.
        support::ResetLogCacheForTests();
    }
    std::string Docs() const { return sandbox.Path("docs"); }
    std::string Doc(const std::string& name) const { return Docs() + "/" + name; }

    // Encrypts docs/<name> (written from `data`) into docs/<name>.KRVN with the
    // stored name <name>.tmp, the way the encrypt operation does.
    std::string Encrypt(const std::string& name, const Bytes& data,
                        const std::string& password = "secret1") {
        // The source is left in place; the result is checked with EXPECT, so the test goes on and
        // the path is returned even when encryption fails.
        testenv::WriteBytes(Doc(name), data);
        const std::string container = Doc(name + ".KRVN");
        // The stored name ends in .tmp, so a later decryption writes docs/<name>.tmp.
        EXPECT_EQ(crypter.EncryptFile(Doc(name), name + ".tmp", container, password, nullptr), 0);
        return container;
    }

    // Declared before crypter, so the sandbox is built first and destroyed last.
    testenv::Sandbox sandbox{false};
    CKorvaneCrypter crypter;
};

}  // namespace enginetest
