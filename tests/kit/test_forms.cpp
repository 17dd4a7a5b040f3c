// Entry forms: templates, conversions, start modes, editing keys, checks, Enter,
// Ctrl-Enter and Escape.
#include <cstring>
#include <vector>

#include "kit_fixture.h"

namespace {

// Keys: characters as typed, with a few names spelled out.
std::vector<uint16_t> script(const std::string& s) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '{') {
            const size_t end = s.find('}', i);
            const std::string name = s.substr(i + 1, end - i - 1);
            i = end;
            if (name == "Enter") out.push_back(key::Enter);
            if (name == "CtrlEnter") out.push_back(key::CtrlEnter);
            if (name == "Esc") out.push_back(key::Escape);
            if (name == "Left") out.push_back(key::Left);
            if (name == "Right") out.push_back(key::Right);
            if (name == "Home") out.push_back(key::Home);
            if (name == "End") out.push_back(key::End);
            if (name == "Bs") out.push_back(key::Backspace);
            if (name == "Del") out.push_back(key::Del);
            if (name == "Ins") out.push_back(key::Ins);
            if (name == "Up") out.push_back(key::Up);
            if (name == "Tab") out.push_back(key::Tab);
            continue;
        }
        out.push_back(static_cast<uint8_t>(s[i]));
    }
    return out;
}

}  // namespace

class Forms : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::open_window(7, 0, 15, 68, 4, 0x03, 0x30);  // inside from row 8, column 1
    }
    // Runs a one-field form at row 1, column 20 and gives back the buffer.
    std::string one_field(const std::string& start, const std::string& templ, char conversion,
                          int mode, const std::string& keys_typed, int expect_result = 0) {
        char buffer[80] = {};
        std::strncpy(buffer, start.c_str(), sizeof buffer - 1);
        for (uint16_t k : script(keys_typed)) kit::push_key(k);
        kit::form_begin(0x3F, 0x03);
        EXPECT_EQ(kit::form_field(1, 20, buffer, templ, conversion, mode), 0);
        EXPECT_EQ(kit::form_run(), expect_result);
        EXPECT_FALSE(kit::key_waiting()) << "keys left over";
        return buffer;
    }
};

TEST_F(Forms, TemplatesAdmitOnlyTheirCharacters) {
    struct Case {
        std::string templ, typed, result;
    };
    const Case cases[] = {
        // "12" leaves the last digit blank, which '#' refuses on leaving the field.
        {"###", "1a2{Enter}3{Enter}", "123"},
        {"%%%%", "1 2x{Enter}", "1 2 "},
        {"XXXX", "3E-z{Enter}", "3Ez "},
        {"AAAA", "a1 b{Enter}", "a b "},
        {"Y", "qy{Enter}", "y"},
        {"<ADad>", "xd{Enter}", "d"},
        {"FFFFFFFFFF", "C:\\A*?;,=+<>|/[]\".B{Enter}", "C:\\A.B    "},
        {"#%", "5 {Enter}", "5 "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.templ);
        EXPECT_EQ(one_field("", k.templ, kit::ConvertNone, kit::StartBlank, k.typed), k.result);
    }
}

TEST_F(Forms, ConversionsUpperMixedAndNone) {
    EXPECT_EQ(one_field("", "FFFFFFFF", kit::ConvertUpper, kit::StartBlank, "sat.dat{Enter}"),
              "SAT.DAT ");
    EXPECT_EQ(
        one_field("", "AAAAAAAAAAAA", kit::ConvertMixed, kit::StartBlank, "hELLO wORLD{Enter}"),
        "Hello World ");
    EXPECT_EQ(
        one_field("", "FFFFFFFFFFFF", kit::ConvertMixed, kit::StartBlank, "a-b.c_d eFG{Enter}"),
        "A-B.C_D Efg ");
    const std::string set = "<abAB,/>";
    EXPECT_EQ(one_field("", set + set + set + set + set + set, kit::ConvertMixed, kit::StartBlank,
                        "a,bb/a{Enter}"),
              "A,Bb/A");
    EXPECT_EQ(one_field("", "FFFF", kit::ConvertNone, kit::StartBlank, "aBc{Enter}"), "aBc ");
}

TEST_F(Forms, StartModesBlankKeepAndReplace) {
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartBlank, "{Enter}"), "     ");
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartKeep, "{Enter}"), "OLD  ");
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartKeep, "X{Enter}"), "XLD  ");
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartReplace, "X{Enter}"), "X    ");
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartReplace, "{Enter}"), "OLD  ");
    // A key the template refuses beeps and leaves the start text; the first accepted
    // key replaces it.
    EXPECT_EQ(one_field("Y", "Y", kit::ConvertUpper, kit::StartReplace, "x{Enter}"), "Y");
    EXPECT_EQ(one_field("480 ", "%%%%", kit::ConvertNone, kit::StartReplace, "q{Enter}"), "480 ");
    EXPECT_EQ(one_field("480 ", "%%%%", kit::ConvertNone, kit::StartReplace, "q7{Enter}"), "7   ");
    EXPECT_EQ(one_field("SAT.DAT", "FFFFFFF", kit::ConvertUpper, kit::StartReplace, "*b{Enter}"),
              "B      ");
    // An editing key first keeps the text.
    EXPECT_EQ(one_field("OLD", "FFFFF", kit::ConvertNone, kit::StartReplace, "{Right}X{Enter}"),
              "OXD  ");
    // A buffer longer than the field starts cut to the width.
    EXPECT_EQ(one_field("ABCDEFGH", "FFF", kit::ConvertNone, kit::StartKeep, "{Enter}"), "ABC");
}

TEST_F(Forms, EditingKeys) {
    const auto edit = [&](const std::string& keys_typed) {
        return one_field("ABCD", "FFFFFF", kit::ConvertNone, kit::StartKeep, keys_typed);
    };
    EXPECT_EQ(edit("{Del}{Enter}"), "BCD   ");
    EXPECT_EQ(edit("{End}{Bs}{Enter}"), "ABC   ");
    EXPECT_EQ(edit("{End}X{Enter}"), "ABCDX ");
    EXPECT_EQ(edit("{Right}{Right}{Left}{Ins}XY{Enter}"), "AXYBCD");
    EXPECT_EQ(edit("{Ins}XYZ{Enter}"), "XYABCD");  // full: the Z is refused
    EXPECT_EQ(edit("{End}{Home}Z{Enter}"), "ZBCD  ");
    EXPECT_EQ(edit("{Right}{Bs}{Bs}{Enter}"), "BCD   ");
    // Typing stops at the last position, which the next key overwrites.
    EXPECT_EQ(one_field("", "FFF", kit::ConvertNone, kit::StartBlank, "abcde{Enter}"), "abe");
}

TEST_F(Forms, EnterMovesOnAcceptsOnTheLastFieldAndFieldsComeBackBlankPadded) {
    char a[8] = "12", b[8] = "N", c[8] = "300";
    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 20, a, "%%%%", kit::ConvertNone, kit::StartKeep);
    kit::form_field(2, 20, b, "Y", kit::ConvertNone, kit::StartKeep);
    kit::form_field(3, 20, c, "XXXX", kit::ConvertNone, kit::StartKeep);
    for (uint16_t k : script("{Enter}y{Enter}{Up}n{Enter}{Enter}")) kit::push_key(k);
    EXPECT_EQ(kit::form_run(), 0);
    EXPECT_STREQ(a, "12  ");
    EXPECT_STREQ(b, "n");
    EXPECT_STREQ(c, "300 ");
    EXPECT_EQ(text(9, 21, 4), "12  ");
    EXPECT_EQ(attr(9, 21), 0x3F);
    EXPECT_EQ(attr(10, 21), 0x3F);
}

TEST_F(Forms, CtrlEnterAcceptsAtOnceAndEscapeAbandons) {
    char a[8] = "1", b[8] = "N";
    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 20, a, "%%", kit::ConvertNone, kit::StartKeep);
    kit::form_field(2, 20, b, "Y", kit::ConvertNone, kit::StartKeep);
    for (uint16_t k : script("7{CtrlEnter}")) kit::push_key(k);
    EXPECT_EQ(kit::form_run(), 0);
    EXPECT_STREQ(a, "7 ");
    EXPECT_STREQ(b, "N");

    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 20, a, "%%", kit::ConvertNone, kit::StartKeep);
    kit::form_field(2, 20, b, "Y", kit::ConvertNone, kit::StartKeep);
    for (uint16_t k : script("9{Enter}Y{Esc}")) kit::push_key(k);
    kit::place_cursor(3, 4);
    EXPECT_EQ(kit::form_run(), 1);
    int row, col;
    kit::cursor_position(row, col);  // back where the form found it, not in a field
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 4);
    EXPECT_STREQ(a, "7 ");
    EXPECT_STREQ(b, "N");
    // What was typed is dropped from the screen too.
    EXPECT_EQ(text(9, 21, 2), "7 ");
    EXPECT_EQ(ch(10, 21), 'N');
}

TEST_F(Forms, LeavingAFieldTestsTheTemplateThenTheCheckWhichCanKeepTheCursor) {
    // A start text the template refuses is caught on leaving, not taken.
    EXPECT_EQ(one_field("1x", "##", kit::ConvertNone, kit::StartKeep, "{Enter}2{Enter}"), "12");
    // A wholly blank field is tested like any other: "##" refuses it before the check.
    char digits[4] = "";
    std::string given = "not called";
    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 20, digits, "##", kit::ConvertNone, kit::StartBlank, [&](std::string& t) {
        given = t;
        return 0;
    });
    keys({key::Enter, key::Escape});
    EXPECT_EQ(kit::form_run(), 1);
    EXPECT_EQ(given, "not called");

    std::vector<std::string> seen;
    char name[40] = "", other[4] = "N";
    kit::form_begin(0x3F, 0x03);
    kit::form_field(1, 20, name, "FFFFFFFF", kit::ConvertUpper, kit::StartReplace,
                    [&](std::string& t) {
                        seen.push_back(t);
                        if (t == "        ") return 1;  // refuse an empty name
                        if (t == "PICTURE ") t = "PICT.PCX";
                        return 0;
                    });
    kit::form_field(2, 20, other, "Y", kit::ConvertNone, kit::StartKeep, [&](std::string& t) {
        seen.push_back("other:" + t);
        return 0;
    });
    for (uint16_t k : script("{Enter}picture{Enter}{Enter}")) kit::push_key(k);
    EXPECT_EQ(kit::form_run(), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "        ");
    EXPECT_EQ(seen[1], "PICTURE ");
    EXPECT_EQ(seen[2], "other:N");
    EXPECT_STREQ(name, "PICT.PCX");  // the check's rewrite is what comes back
    EXPECT_EQ(text(9, 21, 8), "PICT.PCX");
}

TEST_F(Forms, AnEmptiedFieldPassesOnlyWhereItsTemplateAdmitsBlanks) {
    struct Case {
        std::string start, templ, typed;
        int result;
        std::string buffer;
    };
    // Del empties the one-character fields; Enter then tries to leave.
    const Case cases[] = {
        {"Y", "Y", "{Del}{Enter}{Esc}", 1, "Y"},       // refused: the start text stays
        {"A", "<ADad>", "{Del}{Enter}{Esc}", 1, "A"},  // refused
        {"Y", "Y", "{Del}{Enter}n{Enter}", 0, "n"},    // refused, then answered
        {"A", "<ADad>", "{Del}{Enter}d{Enter}", 0, "d"},
        {"5", "#", "{Del}{Enter}{Esc}", 1, "5"},
        {"5", "%", "{Del}{Enter}", 0, " "},  // a digit or a blank: blank is an entry
        {"x", "< x>", "{Del}{Enter}", 0, " "},  // a set that lists the blank
        {"SAT", "FFF", "{Del}{Del}{Del}{Enter}", 0, "   "},
        {"AB", "AA", "{Del}{Del}{Enter}", 0, "  "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.templ + " " + k.typed);
        EXPECT_EQ(one_field(k.start, k.templ, kit::ConvertNone, kit::StartKeep, k.typed, k.result),
                  k.buffer);
    }
    // A caller that gives a blank field a meaning says so, and the blank passes.
    char answer[2] = "N";
    kit::form_begin(0x4F, 0x4F);
    kit::form_field(1, 20, answer, "Y", kit::ConvertUpper, kit::StartReplace, nullptr, true);
    keys({0x3920, key::Enter});  // the blank typed over the preset is the answer
    EXPECT_EQ(kit::form_run(), 0);
    EXPECT_STREQ(answer, " ");
}

TEST_F(Forms, ACheckMayOpenItsOwnWindowsAndPopUps) {
    char digit[4] = "0";
    kit::form_begin(0x3F, 0x03);
    kit::form_field(5, 20, digit, "#", kit::ConvertNone, kit::StartReplace, [](std::string& t) {
        if (t[0] != '0') return 0;
        kit::error_popup("Ratio must be greater than zero");
        return 1;
    });
    // Enter leaves the field, x closes the pop-up, 3 goes into the field kept open.
    for (uint16_t k : script("{Enter}x3{Enter}")) kit::push_key(k);
    EXPECT_EQ(kit::form_run(), 0);
    EXPECT_STREQ(digit, "3");
    // The pop-up has gone and left the form window as it was.
    EXPECT_EQ(attr(15, 30), 0x03);
    EXPECT_EQ(kit::active_window(), 1);
}

TEST_F(Forms, BadDefinitionsAreRefused) {
    char b[64] = "";
    EXPECT_EQ(kit::form_field(1, 1, b, "FF", kit::ConvertNone, 0), -1);  // no form begun
    kit::form_begin(0x3F, 0x03);
    EXPECT_EQ(kit::form_field(1, 1, b, "FQ", kit::ConvertNone, 0), -1);
    EXPECT_EQ(kit::form_field(1, 1, b, "<AB", kit::ConvertNone, 0), -1);
    EXPECT_EQ(kit::form_field(1, 1, b, "FF", kit::ConvertNone, 3), -1);
    EXPECT_EQ(kit::form_field(1, 60, b, std::string(20, 'F'), kit::ConvertNone, 0), -1);
    EXPECT_EQ(kit::form_run(), -1);  // nothing to run
}
