/*
 * Pins down how numbers turn into bytes and text and back, using literal inputs and no table or
 * file. The tests share no state and can run in any order. Most compare one conversion with a
 * written-out result; the last feeds fixedText output to parseDecimal and takes strtod as the
 * reference.
 */
#include "engine/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace qx::codec {
namespace {

// The FoxPro memo file is the one big-endian file: both orders, against bytes written out.
TEST(CodecTest, IntegersOfBothByteOrders) {
    // Four different bytes, so a swapped or misplaced byte changes the result: read low byte first
    // they give 0xCDAB3412, high byte first 0x1234ABCD.
    const std::uint8_t bytes[4] = {0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(getLe32(bytes), 0xCDAB3412u);
    EXPECT_EQ(getBe32(bytes), 0x1234ABCDu);
    EXPECT_EQ(getLe16(bytes + 2), 0xCDABu);
    EXPECT_EQ(getBe16(bytes + 2), 0xABCDu);

    std::uint8_t out[4] = {};
    putBe32(out, 0x1234ABCDu);
    EXPECT_TRUE(std::equal(out, out + 4, bytes));
    putLe32(out, 0xCDAB3412u);
    EXPECT_TRUE(std::equal(out, out + 4, bytes));
    putBe16(out, 0x00FF);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xFF);
    putLe16(out, 0x00FF);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);
}

TEST(CodecTest, FixedTextRoundsHalfAwayFromZero) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.25, 1, "2.3"},      {-2.25, 1, "-2.3"},  {2.5, 0, "3"},       {-2.5, 0, "-3"},
        {9.96, 1, "10.0"},     {99.999, 2, "100.00"}, {0.96, 1, "1.0"}, {0.04, 1, "0.0"},
        {-0.001, 2, "0.00"},   {-0.4, 0, "0"},      {12345.678, 2, "12345.68"},
        {1e15, 0, "1000000000000000"}, {0.125, 2, "0.13"}, {7, 3, "7.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(fixedText(std::numeric_limits<double>::quiet_NaN(), 2), "");
}

TEST(CodecTest, NumberFieldsParseLeniently) {
    EXPECT_DOUBLE_EQ(parseDecimal("  -12.50 "), -12.5);
    EXPECT_DOUBLE_EQ(parseDecimal("+3"), 3);
    EXPECT_DOUBLE_EQ(parseDecimal("****"), 0);
    EXPECT_DOUBLE_EQ(parseDecimal(""), 0);
    EXPECT_EQ(parseInteger(" 42 "), 42);
    // Out-of-range integers stop at the nearest 32-bit limit instead of wrapping.
    EXPECT_EQ(parseInteger("99999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(parseInteger("-99999999999"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(parseInteger("x1"), 0);
    char out[6];
    // The sign counts towards the width: -12345 fills all six characters, leaving no room for a
    // terminator, hence the explicit length below. At width five the field becomes asterisks.
    formatInteger(out, 6, -12345);
    EXPECT_EQ(std::string(out, 6), "-12345");
    formatInteger(out, 5, -12345);
    EXPECT_EQ(std::string(out, 5), "*****");
}

// The direct reading of plain number text gives exactly what the general conversion gives.
TEST(CodecTest, PlainNumberTextReadsLikeTheGeneralConversion) {
    // The fixed seed makes a failing value reproducible.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> values(-1e9, 1e9);
    for (int i = 0; i < 20000; ++i) {
        const int decimals = static_cast<int>(random() % 8);
        const std::string text = fixedText(values(random) / std::pow(10.0, random() % 6), decimals);
        // Exact equality is deliberate: EXPECT_DOUBLE_EQ would accept results a few units off in
        // the last place.
        EXPECT_EQ(parseDecimal(text), std::strtod(text.c_str(), nullptr)) << text;
    }
    for (const char* text : {"0", "-0", ".5", "1.", "123456789012345", "1234567890123456",
                             "0.000000000000001", "99999999.99", "-.25"})
        EXPECT_EQ(parseDecimal(text), std::strtod(text, nullptr)) << text;
}

}  // namespace
}  // namespace qx::codec
