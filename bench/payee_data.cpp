/*
 * Builds the records from one seeded generator: first the shuffled id numbers, then each record's
 * fields in turn. Adding, dropping or moving a draw changes the data that follows.
 */
#include "bench/payee_data.h"

#include <cstdio>
#include <numeric>

char16_t surnameCharacter(uint32_t index) { return char16_t(0x5F20 + index * 7); }

char16_t givenNameCharacter(uint32_t index) { return char16_t(0x4E00 + index * 13); }

std::vector<PayeeData> generatePayees(size_t count, uint64_t seed) {
    BenchRandom random(seed);
    std::vector<uint32_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0u);
    for (size_t i = count; i > 1; --i) std::swap(numbers[i - 1], numbers[random.next() % i]);

    std::vector<PayeeData> payees(count);
    for (size_t i = 0; i < count; ++i) {
        PayeeData& p = payees[i];
        char id[16];
        snprintf(id, sizeof id, "P%07u", numbers[i]);
        p.id = id;
        // Braced initialisers are evaluated left to right, so the three draws come in a fixed
        // order.
        p.name = {surnameCharacter(random.below(surnameCount)), givenNameCharacter(random.below(givenNameCount)),
                  givenNameCharacter(random.below(givenNameCount))};
        const uint32_t remarkLength = 8 + random.below(17);
        p.remark.resize(remarkLength);
        for (auto& c : p.remark) c = givenNameCharacter(random.below(givenNameCount));
        p.amount = double(1 + random.below(10000000)) / 100.0;
        p.category = random.below(categoryCount);
        // The bound is exclusive, so the largest stamp is one second before lastStamp.
        p.stamp = firstStamp + int32_t(random.below(uint32_t(lastStamp - firstStamp)));
    }
    return payees;
}
