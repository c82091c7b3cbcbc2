#pragma once
// What the card tests share: two cards, a temporary directory, a reader that counts its beeps and
// keeps its failure texts, and a wait for a reading with a time limit.

#include "card/FeliCaReader.h"
#include "peers/PeerProcess.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Two cards; A's IDm starts with a zero digit, B's has letters.
inline constexpr std::array<std::uint8_t, 8> kIdmA = {0x01, 0x2E, 0x45, 0x00, 0x00, 0x00, 0x00, 0x0A};
inline constexpr const char* kIdmAText = "012E45000000000A";
inline constexpr std::array<std::uint8_t, 8> kIdmB = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
inline constexpr const char* kIdmBText = "FEDCBA9876543210";

class CScopedTempDir {
public:
    CScopedTempDir() : m_path(peers::MakeTempDir("memora-card-")) {}
    ~CScopedTempDir() { peers::RemoveTree(m_path); }
    CScopedTempDir(const CScopedTempDir&) = delete;
    CScopedTempDir& operator=(const CScopedTempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A CFeliCaReader over a backend, with its beeps counted and its texts kept.
struct CountingReader {
    explicit CountingReader(std::unique_ptr<ICardBackend> backend) : reader(std::move(backend))
    {
        reader.SetBeep([this] { ++beeps; });
        reader.SetMessageSink([this](const std::string& text) { texts.push_back(text); });
    }

    // Polls until the reading is `expected` or the limit ends; answers the last reading.
    std::string WaitForReading(const std::string& expected,
                               std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string reading = reader.PollCard();
        while (reading != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reading = reader.PollCard();
        }
        return reading;
    }

    CFeliCaReader reader;
    int beeps = 0;
    std::vector<std::string> texts;
};
