// attrhost/unified_diff.cpp - what a change does to a file, as a unified diff.
#include "unified_diff.h"

#include <algorithm>
#include <vector>

namespace attrhost {

namespace {

std::vector<std::string> LinesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

enum class Step { kSame, kRemove, kAdd };

// The shortest edit script from a to b (Myers' greedy algorithm: time and memory grow with the
// size of the files times the number of lines changed, which is small for an edit).
std::vector<Step> EditScript(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    const long offset = n + m + 1;
    std::vector<long> v(static_cast<size_t>(2 * offset + 1), 0);
    std::vector<std::vector<long>> trace;
    long d = 0;
    for (;; ++d) {
        // What the rounds before found, for k from -d to d: all the way back needs.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        bool bDone = false;
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset]))
                         ? v[k + 1 + offset]
                         : v[k - 1 + offset] + 1;
            long y = x - k;
            while (x < n && y < m && a[x] == b[y])
                ++x, ++y;
            v[k + offset] = x;
            if (x >= n && y >= m) {
                bDone = true;
                break;
            }
        }
        if (bDone)
            break;
    }
    std::vector<Step> steps;
    long x = n, y = m;
    for (; d > 0; --d) {
        const std::vector<long> &prev = trace[static_cast<size_t>(d)];
        long k = x - y;
        auto at = [&](long kAt) { return prev[static_cast<size_t>(kAt + d)]; };
        long prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        long prevX = at(prevK), prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            steps.push_back(Step::kSame);
            --x, --y;
        }
        steps.push_back(x == prevX ? Step::kAdd : Step::kRemove);
        x = prevX, y = prevY;
    }
    while (x > 0 && y > 0) {
        steps.push_back(Step::kSame);
        --x, --y;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

std::string Range(size_t nStart, size_t nCount) {
    // An empty range names the line before it, as diff does.
    std::string start = std::to_string(nCount == 0 ? nStart : nStart + 1);
    return nCount == 1 ? start : start + "," + std::to_string(nCount);
}

void AddLine(std::string &out, char mark, const std::string &line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n')
        out += "\n\\ No newline at end of file\n";
}

} // namespace

std::string UnifiedDiff(const std::string &name, const std::string &before,
                        const std::string &after) {
    if (before == after)
        return "";
    const std::vector<std::string> a = LinesOf(before), b = LinesOf(after);
    const std::vector<Step> steps = EditScript(a, b);
    const size_t kContext = 3;
    std::string out = "--- " + name + "\n+++ " + name + "\n";
    size_t i = 0;
    // Positions in a and b at each step.
    std::vector<size_t> atA(steps.size() + 1), atB(steps.size() + 1);
    for (size_t s = 0; s < steps.size(); ++s) {
        atA[s + 1] = atA[s] + (steps[s] != Step::kAdd);
        atB[s + 1] = atB[s] + (steps[s] != Step::kRemove);
    }
    while (i < steps.size()) {
        if (steps[i] == Step::kSame) {
            ++i;
            continue;
        }
        // A hunk: from kContext steps before this change to kContext after the last change
        // that lies within 2 * kContext unchanged lines of the one before it.
        size_t first = i >= kContext ? i - kContext : 0;
        size_t last = i;
        for (size_t s = i; s < steps.size(); ++s) {
            if (steps[s] != Step::kSame) {
                last = s;
                continue;
            }
            if (s - last > 2 * kContext)
                break;
        }
        size_t end = std::min(steps.size(), last + 1 + kContext);
        out += "@@ -" + Range(atA[first], atA[end] - atA[first]) + " +" +
               Range(atB[first], atB[end] - atB[first]) + " @@\n";
        for (size_t s = first; s < end; ++s) {
            if (steps[s] == Step::kSame)
                AddLine(out, ' ', a[atA[s]]);
            else if (steps[s] == Step::kRemove)
                AddLine(out, '-', a[atA[s]]);
            else
                AddLine(out, '+', b[atB[s]]);
        }
        i = end;
    }
    return out;
}

} // namespace attrhost
