// attrhost/unified_diff_test.cpp - the dry run's diff: applied to the old text, it gives the new.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unified_diff.h"

namespace {

// Each line keeps its '\n', so joining the lines gives the text back and a last line without an
// ending stays distinct: "a\nb" becomes "a\n" and "b". Empty text gives no lines, and no line is
// ever empty.
std::vector<std::string> LinesOf(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // npos is tested first because npos + 1 would wrap to 0 and the loop would never end.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// "12" or "12,3" of a hunk header: the first line (from 1) and the count.
void ReadRange(const std::string &range, size_t &nStart, size_t &nCount) {
    size_t comma = range.find(',');
    nStart = std::stoul(range.substr(0, comma));
    // A range without a comma stands for one line: "12" reads as start 12, count 1.
    nCount = comma == std::string::npos ? 1 : std::stoul(range.substr(comma + 1));
}

// Applies diff to before as patch would, checking every context and removed line and every
// hunk's counts on the way; the result, or "<failure>" with what did not fit.
std::string Apply(const std::string &before, const std::string &diff) {
    if (diff.empty())
        return before; // the texts are the same
    std::vector<std::string> old = LinesOf(before), lines = LinesOf(diff);
    if (lines.size() < 2 || lines[0].rfind("--- ", 0) != 0 || lines[1].rfind("+++ ", 0) != 0)
        return "<failure> no header";
    std::string out;
    size_t nNext = 0; // the next line of old not yet copied
    for (size_t l = 2; l < lines.size();) {
        const std::string &header = lines[l++];
        // The opening "@@" has no space before it, so the first " @@" is the closing one. In "@@
        // -1,3 +1,4 @@" plus is 7 and close is 12, which cuts out "1,3" and "1,4".
        size_t plus = header.find(" +"), close = header.find(" @@");
        if (header.rfind("@@ -", 0) != 0 || plus == std::string::npos || close == std::string::npos)
            return "<failure> not a hunk header: " + header;
        size_t aStart, aCount, bStart, bCount;
        ReadRange(header.substr(4, plus - 4), aStart, aCount);
        ReadRange(header.substr(plus + 2, close - plus - 2), bStart, bCount);
        // Turns the 1-based start into an index into old. With a count of 0 the start names the
        // line before the insertion, which already is the index of the next one; for "0,0" a
        // subtraction would wrap.
        size_t aFirst = aCount == 0 ? aStart : aStart - 1;
        // An index equal to old.size() is valid: it is an insertion after the last line. One below
        // nNext would reach back into lines already copied.
        if (aFirst < nNext || aFirst > old.size())
            return "<failure> hunk out of order: " + header;
        for (; nNext < aFirst; ++nNext)
            out += old[nNext];
        size_t nA = 0, nB = 0;
        // Body lines carry a mark in front, so file text that itself starts with "@@" cannot end
        // the hunk.
        while (l < lines.size() && lines[l].rfind("@@", 0) != 0) {
            std::string line = lines[l++].substr(1);
            char mark = lines[l - 1][0];
            // The marker speaks of the line just read: its '\n' belongs to the diff, not to the
            // file, and must go before the comparison with old.
            if (l < lines.size() && lines[l] == "\\ No newline at end of file\n") {
                line.pop_back();
                ++l;
            }
            if (mark == ' ' || mark == '-') {
                // The comparison includes the line ending, so a lost final newline has to show up
                // as a removed and an added line.
                if (nNext >= old.size() || old[nNext] != line)
                    return "<failure> line " + std::to_string(nNext + 1) + " is not " + line;
                ++nNext, ++nA;
            }
            // A context line passes through both branches and counts on both sides; a removed line
            // only moves nNext on.
            if (mark == ' ' || mark == '+')
                out += line, ++nB;
        }
        if (nA != aCount || nB != bCount)
            return "<failure> the counts of " + header + " are wrong";
    }
    for (; nNext < old.size(); ++nNext)
        out += old[nNext];
    return out;
}

std::string Numbered(int nFrom, int nTo) {
    std::string text;
    for (int i = nFrom; i < nTo; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(UnifiedDiffTest, TheDiffTurnsTheOldTextIntoTheNew) {
    const std::string kTen = Numbered(0, 10);
    struct Case {
        const char *pszWhat;
        std::string before, after;
    } cases[] = {
        {"one line changed in the middle", kTen, Numbered(0, 5) + "five\n" + Numbered(6, 10)},
        {"the first line changed", kTen, "zero\n" + Numbered(1, 10)},
        {"a line added at the end", kTen, kTen + "ten\n"},
        {"everything removed", kTen, ""},
        {"from nothing", "", kTen},
        {"the last line loses its ending", kTen, kTen.substr(0, kTen.size() - 1)},
        {"a last line without an ending changed", "a\nb", "a\nc"},
        {"changes far apart: two hunks", Numbered(0, 40),
         "x\n" + Numbered(1, 30) + "y\n" + Numbered(30, 40)},
        {"nothing in common", "a\nb\nc\n", "d\ne\n"},
        {"lines that are all alike", "x\nx\nx\nx\n", "x\ny\nx\nx\nx\nx\n"},
        {"two blocks swapped", Numbered(0, 10) + Numbered(10, 20),
         Numbered(10, 20) + Numbered(0, 10)},
        {"a section header repeated", "[a]\nk = 1\n[b]\nk = 1\n", "[b]\nk = 1\n[a]\nk = 2\n"},
        {"forty lines removed from the middle", Numbered(0, 100),
         Numbered(0, 30) + Numbered(70, 100)},
        {"more lines added in the middle than a change is looked for ahead", Numbered(0, 20),
         Numbered(0, 10) + Numbered(1000, 6000) + Numbered(10, 20)},
        {"changes closer together than the lines alike that end one", Numbered(0, 40),
         Numbered(0, 10) + "x\n" + Numbered(11, 14) + "y\n" + Numbered(15, 40)},
    };
    for (const Case &each : cases) {
        std::string diff = attrhost::UnifiedDiff("f", each.before, each.after);
        EXPECT_EQ(Apply(each.before, diff), each.after) << each.pszWhat << "\n" << diff;
    }
    EXPECT_EQ(attrhost::UnifiedDiff("f", kTen, kTen), "");
}

// Files of few distinct lines, with many of them changed: stretches with no line of their
// own, which only the comparison between the matched lines can take apart.
TEST(UnifiedDiffTest, RandomEditsOfRepetitiveFilesApply) {
    // The fixed seed gives the same sequence on every run, so a reported round number can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> words = {"a\n", "b\n", "c\n", "[s]\n", "k = v\n"};
        // Even rounds draw from 25 words, mixing in lines that may occur just once; odd rounds
        // have only the five repetitive ones.
        if (round % 2 == 0)
            for (int i = 0; i < 20; ++i)
                words.push_back("unique " + std::to_string(i) + "\n");
        std::string before, after;
        size_t nLines = random() % 60;
        for (size_t i = 0; i < nLines; ++i) {
            std::string line = words[random() % words.size()];
            before += line;
            // Values 3 to 5 keep the line, so about half the lines stay. A replacement may draw
            // the very same line again.
            switch (random() % 6) {
            case 0:
                break; // removed
            case 1:
                after += words[random() % words.size()]; // replaced
                break;
            case 2:
                after += line + words[random() % words.size()]; // one more after it
                break;
            default:
                after += line;
            }
        }
        // Every word ends in '\n', so this strips only the final newline of after, while before
        // keeps its own.
        if (random() % 3 == 0 && !after.empty())
            after.pop_back();
        std::string diff = attrhost::UnifiedDiff("f", before, after);
        ASSERT_EQ(Apply(before, diff), after) << "round " << round << "\n" << diff;
    }
}

// Lines of every length, so that line feeds fall at each place of the eight bytes the text is
// read in and the text ends anywhere among them, with a last line ending or not.
TEST(UnifiedDiffTest, LinesOfEveryLengthAreTakenApartAtTheirFeeds) {
    for (size_t nLines = 1; nLines <= 20; ++nLines) {
        std::string before, after;
        for (size_t n = 0; n < nLines; ++n) {
            std::string line = std::string(n, static_cast<char>('a' + n % 26)) + "\n";
            before += line;
            after += n == nLines / 2 ? "changed\n" : line;
        }
        for (bool bEnded : {true, false}) {
            std::string a = bEnded ? before : before.substr(0, before.size() - 1);
            std::string b = bEnded ? after : after.substr(0, after.size() - 1);
            std::string diff = attrhost::UnifiedDiff("f", a, b);
            EXPECT_EQ(Apply(a, diff), b) << nLines << " lines\n" << diff;
            EXPECT_NE(diff.find("\n+changed"), std::string::npos) << diff;
        }
    }
}

// A value set in a few sections of a long file changes just those lines.
TEST(UnifiedDiffTest, ScatteredValueChangesEachTakeOneLinePair) {
    std::string before, after;
    for (int i = 0; i < 2000; ++i) {
        std::string header = "[P" + std::to_string(i) + "]\n@type = Text\n";
        before += header + "CurrentValue = old\n";
        // i % 100 == 0 holds for 0, 100, ... 1900: 20 of the 2000 sections.
        after += header + (i % 100 == 0 ? "CurrentValue = new\n" : "CurrentValue = old\n");
    }
    std::string diff = attrhost::UnifiedDiff("f", before, after);
    ASSERT_EQ(Apply(before, diff), after);
    size_t nRemoved = 0, nAdded = 0;
    for (const std::string &line : LinesOf(diff)) {
        // The second character keeps the "--- " and "+++ " header lines out of the counts.
        nRemoved += line.rfind("-C", 0) == 0;
        nAdded += line.rfind("+C", 0) == 0;
    }
    EXPECT_EQ(nRemoved, 20u);
    EXPECT_EQ(nAdded, 20u);
}

} // namespace
