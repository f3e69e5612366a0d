// Product reference parsing: bare IDs, Tmall and Taobao links (mode "AL"), JD links (mode "JD").
#include <gtest/gtest.h>

#include "codepage.h"
#include "reference.h"

namespace {

std::string shown(const Text& text)
{
    return "\"" + gbk_to_utf8(text) + "\"";
}

TEST(Reference, BareProductId)
{
    struct Case {
        Text reference;
        bool bare;
    };
    const Case cases[] = {
        {"123456789012", true},     // 12 digits
        {"1234567890123", true},    // 13 digits
        {"12345678901234", false},  // 14 digits render as 1.234567890123e+13
        {"612345678901", true},
        {"0123", false},  // leading zero
        {"+123", false},  // sign
        {"123.0", false},
        {" 123", false},  // blanks
        {"123 ", false},
        {"\t123", false},
        {"-5", true},
        {"0", true},
        {"-0", true},
        {"1.5", true},
        {"0.0001", true},
        {"1e-05", true},      // exponent forms pass only as "%.13g" writes them
        {"1e-5", false},
        {"1E-05", false},
        {"1e+13", true},
        {"1e13", false},
        {"1.5e+20", true},
        {"", false},          // renders as 0
        {"abc", false},
        {"12abc", false},
        {"1,5", false},       // read in the C locale, whatever the desktop's locale
        {"0x10", false},
        {"inf", false},       // only a decimal number is read
        {"nan", false},
        {"1e999", false},     // out of range
        {"假", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_bare_product_id(c.reference), c.bare) << shown(c.reference);
}

TEST(Reference, ParseProductReference)
{
    const Text jd = jd_item_marker;
    struct Case {
        Text reference, mode, expected;
    };
    const Case cases[] = {
        // "AL": the first "id" pair of the query behind the first "?".
        {"https://detail.tmall.com/item.htm?spm=a&id=123&x=1", "AL", "123"},
        {"?spm=a&id=123&x=1", "AL", "123"},
        {"x?id=5&id=6", "AL", "5"},            // the first "id" pair wins
        {"x?a=1&&id=7", "AL", "7"},            // the empty pair is skipped
        {"x?id=", "AL", "假"},                 // the empty value is dropped: one piece
        {"x?id=5=6", "AL", "假"},              // three pieces
        {"x?id=5=6&id=8", "AL", "8"},
        {"x?ID=5", "AL", "假"},                // case-sensitive
        {"x?Id=5", "AL", "假"},
        {"x?itemid=5", "AL", "假"},
        {"x?x=1?id=9", "AL", "假"},            // the query ends at the second "?"
        {"x?id=9?x=1", "AL", "9"},
        {"x?id=9#frag", "AL", "9#frag"},
        {"x?id=9/", "AL", "9/"},
        {"x?", "AL", "假"},                    // nothing behind the "?"
        {"x??id=9", "AL", "假"},
        {"id=9", "AL", "假"},                  // no "?"
        {"item.htm?id=假", "AL", "假"},        // an ID that is the failure text itself
        {"12345678901234", "AL", "假"},
        {"", "AL", "假"},
        {"https://" + jd + "100012345678.html", "AL", "假"},
        // "JD": behind the JD item marker up to ".htm".
        {"https://" + jd + "100012345678.html", "JD", "100012345678"},
        {jd + "77.htm?x=1", "JD", "77"},
        {jd + "77", "JD", "假"},                        // no ".htm" anywhere
        {"a.htm " + jd + "77", "JD", "77"},             // ".htm" only before the marker
        {"a.htm " + jd + "77" + jd + "88", "JD", "77"}, // up to a second marker
        {jd + ".html", "JD", "假"},                     // nothing between marker and ".htm"
        {"x.htm " + jd, "JD", "假"},                    // the marker ends the reference
        {"https://detail.tmall.com/item.htm?id=123", "JD", "假"},
        {"12345678901234", "JD", "假"},
        {"", "JD", "假"},
        // Any other mode finds nothing.
        {"x?id=5", "", "假"},
        {"x?id=5", "al", "假"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_product_reference(c.reference, c.mode), c.expected)
            << shown(c.reference) << " in mode " << shown(c.mode);
}

TEST(Reference, FailureTextIsTheGbkCharacter)
{
    EXPECT_EQ(Text(failure_text), "\xBC\xD9");
}

}  // namespace
