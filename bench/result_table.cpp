/*
 * Collects benchmark times per workload and record count and prints them as a Markdown table. A
 * caller fetches a row with row(), fills its cells in place, and print() later orders pointers to
 * the rows and turns each cell into text. The helpers derive what is not stored: the ratio to the
 * first peer's time and the check that the peers' read results agree.
 */
#include "bench/result_table.h"

#include <algorithm>
#include <cmath>

// The reference points into the rows vector, so adding another row can move it. Use it at once or
// fetch the row again.
ResultRow& ResultTable::row(const std::string& workload, size_t records) {
    for (ResultRow& r : rows) {
        if (r.workload == workload && r.records == records) return r;
    }
    if (std::find(workloadOrder.begin(), workloadOrder.end(), workload) == workloadOrder.end()) {
        workloadOrder.push_back(workload);
    }
    rows.push_back(ResultRow{workload, records, {}});
    return rows.back();
}

std::string formatDuration(double seconds) {
    char text[32];
    if (seconds < 1e-3)
        snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
    else if (seconds < 1)
        snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    else
        snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

namespace {

std::string cellText(const ResultCell& c) {
    if (c.measured) return formatDuration(c.seconds);
    return c.note.empty() ? "-" : c.note;
}

std::string ratioText(const ResultCell& peer, const ResultCell& ours) {
    // Stays blank without two times to compare, which also rules out a division by zero. A peer at
    // 3 ms against ours at 2 ms gives "1.50".
    if (!peer.measured || !ours.measured || ours.seconds <= 0) return "";
    char text[32];
    snprintf(text, sizeof text, "%.2f", peer.seconds / ours.seconds);
    return text;
}

// Empty when every peer that measured found the same rows and amounts.
std::string checkText(const ResultRow& r, const char* const peerNames[peerCount]) {
    const ResultCell* first = nullptr;
    for (const ResultCell& c : r.cells) {
        if (!c.hasResult) continue;
        if (first == nullptr) {
            first = &c;
            continue;
        }
        // Peers may add the amounts in different orders, so the sums can differ in their last
        // bits. The allowance is relative: a sum of 5,000,000 allows 0.005, and sums below 1 allow
        // 1e-9.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(first->result.amountSum));
        if (c.result.rows != first->result.rows ||
            std::fabs(c.result.amountSum - first->result.amountSum) > tolerance) {
            std::string text = "DIFFERENT RESULTS:";
            for (int p = 0; p < peerCount; ++p) {
                if (r.cells[p].hasResult) {
                    // Only row counts are listed, so equal numbers here mean that the amount sums
                    // differed.
                    text += std::string(" ") + peerNames[p] + " " + std::to_string(r.cells[p].result.rows);
                }
            }
            return text;
        }
    }
    return "";
}

}  // namespace

void ResultTable::print(FILE* out, const char* const peerNames[peerCount]) const {
    std::vector<const ResultRow*> ordered;
    for (const ResultRow& r : rows) ordered.push_back(&r);
    // Workloads by their leading number, then in the order they were recorded.
    auto rank = [this](const ResultRow* r) {
        const long first = std::find(workloadOrder.begin(), workloadOrder.end(), r->workload) - workloadOrder.begin();
        // The character code outweighs the position: '2' is 50, so a "2 ..." workload recorded
        // fourth ranks 5000003, after all that start with '1'.
        return long(r->workload.empty() ? 0 : r->workload[0]) * 100000 + first;
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](const ResultRow* a, const ResultRow* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a->records < b->records;
    });

    fprintf(out, "| %-50s | %9s | %-12s | %-12s | %-12s | %s/%s | %s/%s | %s\n", "workload", "records", peerNames[0],
            peerNames[1], peerNames[2], peerNames[1], peerNames[0], peerNames[2], peerNames[0], "check |");
    fprintf(out, "|%s|%s:|%s|%s|%s|%s:|%s:|%s|\n", std::string(52, '-').c_str(), std::string(10, '-').c_str(),
            std::string(14, '-').c_str(), std::string(14, '-').c_str(), std::string(14, '-').c_str(),
            std::string(12, '-').c_str(), std::string(10, '-').c_str(), std::string(7, '-').c_str());
    for (const ResultRow* r : ordered) {
        fprintf(out, "| %-50s | %9zu | %-12s | %-12s | %-12s | %11s | %9s | %s |\n", r->workload.c_str(), r->records,
                cellText(r->cells[0]).c_str(), cellText(r->cells[1]).c_str(), cellText(r->cells[2]).c_str(),
                ratioText(r->cells[1], r->cells[0]).c_str(), ratioText(r->cells[2], r->cells[0]).c_str(),
                checkText(*r, peerNames).c_str());
    }
}
