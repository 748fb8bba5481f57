// Outside bytes become text that both engines store alike.

#include "platform/sys/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Encoding, OnlyStrictUtf8PassesAsItIsAndTheRestIsReadInTheCodePage) {
    struct Caso {
        std::string bytes;
        bool utf8;
        std::string texto;
    };
    const Caso casos[] = {
        {"inspeção €", true, "inspeção €"},
        {"\xff{x", false, "ÿ{x"},
        {"\xc0\x80", false, "À€"},              // overlong NUL
        {"\xed\xa0\x80", false, "í\xC2\xA0€"},  // a surrogate
        {"\xf4\x90\x80\x80", false,
         "ô\xEF\xBF\xBD€€"},                   // past U+10FFFF (0x90 is undefined in the code page)
        {"abc\xc3", false, "abcÃ"},            // cut in the middle of a character
        {std::string("a\0b", 3), true, "ab"},  // NUL goes either way
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(sys::isValidUtf8(c.bytes), c.utf8) << c.texto;
        EXPECT_EQ(sys::validText(c.bytes), c.texto);
    }
}

}  // namespace
