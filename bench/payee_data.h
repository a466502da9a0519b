// The generated data every peer of the benchmark stores and queries: payee-like
// records (8-bit id, wide name, wide remark, real amount, a category reference,
// a date) and the parameter values of the workloads, all from one seed so that
// each peer sees exactly the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PayeeData {
    std::string id;         // "P" and seven digits, unique, ASCII (valid Big5)
    std::u16string name;    // a surname and two given-name characters
    std::u16string remark;  // 8 to 24 characters
    double amount;          // 0.01 to 100,000.00, in cents
    uint32_t category;      // 0 to categoryCount - 1
    int32_t stamp;          // seconds since 1970, 2020-01-01 to 2026-12-31
};

constexpr uint32_t categoryCount = 8;

// Deterministic 64-bit generator (splitmix64): the same seed, the same data.
class BenchRandom {
public:
    explicit BenchRandom(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound).
    uint32_t below(uint32_t bound) { return uint32_t(next() % bound); }

private:
    uint64_t state;
};

// count records; ids are a shuffled 0..count-1 so that insert order is not key order.
std::vector<PayeeData> generatePayees(size_t count, uint64_t seed);

// One of the characters names are made of, for LIKE and prefix patterns.
char16_t surnameCharacter(uint32_t index);
char16_t givenNameCharacter(uint32_t index);
constexpr uint32_t surnameCount = 100;
constexpr uint32_t givenNameCount = 400;

// First and last stamp of the generated dates.
constexpr int32_t firstStamp = 1577836800;  // 2020-01-01 00:00 UTC
constexpr int32_t lastStamp = 1798761599;   // 2026-12-31 23:59:59 UTC
