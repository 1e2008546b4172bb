// The message file a sysop puts beside the game: the German and English
// files in languages/, each kind of unsound file, the fallback as the
// program shows it, and every screen in English on a terminal emulator.

#include "messages/catalogue_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "messages/message_fields.h"
#include "messages/messages.h"
#include "platform/cp437.h"
#include "screens/dialogs.h"
#include "screens/game_screen.h"
#include "screens/lists.h"
#include "screens/title.h"
#include "support/door_session.h"
#include "support/screen_scene.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

const std::string kGerman = KISTRON_SOURCE_DIR "/languages/german.msg";
const std::string kEnglish = KISTRON_SOURCE_DIR "/languages/english.msg";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the line that starts with `start` (the message's number and a
// blank) by `line`; an empty `line` removes it.
std::string with_line(std::string text, const std::string& start, const std::string& line) {
    std::size_t at = text.find("\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    std::size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
    return text;
}

std::string utf8_of(const std::string& cp437_text) { return cp437::text_to_utf8(cp437_text); }

// Restores the built-in catalogue for whatever runs after a test.
struct CatalogueGuard {
    ~CatalogueGuard() {
        static const MessageFile built_in = built_in_catalogue();
        use_message_file(built_in);
    }
};

bool use_file(const std::string& path) {
    std::string fault;
    MessageFileLoad load = load_message_file(path.c_str(), fault);
    EXPECT_EQ(fault, "");
    return load == MessageFileLoad::used;
}

struct Scene {
    const char* name;
    std::function<void()> draw;
};

const Scene kScenes[] = {
    {"title", [] { show_title(); }},
    {"game screen", [] { draw_game_screen(); }},
    {"note 64", [] { draw_game_screen(), show_note(get_message(kMsgBoing)); }},
    {"note 65", [] { draw_game_screen(), show_note(get_message(kMsgUnknownKey)); }},
    {"question 12", [] { draw_game_screen(), draw_yes_no_box(12); }},
    {"question 14", [] { draw_game_screen(), draw_yes_no_box(14); }},
    {"question 16", [] { draw_game_screen(), draw_yes_no_box(16); }},
    {"notice 22", [] { draw_game_screen(), draw_ok_box(22); }},
    {"notice 24", [] { draw_game_screen(), draw_ok_box(24); }},
    {"notice 26", [] { draw_game_screen(), draw_ok_box(26); }},
    {"highscores", [] { draw_highscores(); }},
    {"instructions 1", [] { draw_instructions_page(0); }},
    {"instructions 2", [] { draw_instructions_page(0), draw_instructions_page(1); }},
};

std::string stream_of(const Scene& scene) {
    set_screen_scene(1);
    return drawn_stream(scene.draw);
}

TEST(MessageFile, TheGermanFileIsTheBuiltInCatalogue) {
    std::vector<std::string> texts;
    ASSERT_EQ(check_message_file(read_text(kGerman), texts), "");
    ASSERT_EQ(texts.size(), kCatalogueSize);
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        EXPECT_EQ(texts[i], kCatalogue[i].text) << "message " << kCatalogue[i].number;

    // The same file in code page 437 bytes reads the same.
    std::string cp437_file;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        std::string t = kCatalogue[i].text;
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0)
            t.replace(t.size() - 2, 2, "\\r\\n");
        cp437_file += std::to_string(kCatalogue[i].number) + " \"" + t + "\"\r\n";
    }
    ASSERT_NE(cp437_file.find('\x94'), std::string::npos) << "an o-umlaut in CP437";
    texts.clear();
    ASSERT_EQ(check_message_file(cp437_file, texts), "");
    for (std::size_t i = 0; i < kCatalogueSize; ++i) EXPECT_EQ(texts[i], kCatalogue[i].text);

    // Every screen is the same, byte for byte.
    std::vector<std::string> built_in;
    for (const Scene& scene : kScenes) built_in.push_back(stream_of(scene));
    CatalogueGuard guard;
    ASSERT_TRUE(use_file(kGerman));
    for (std::size_t k = 0; k < std::size(kScenes); ++k)
        EXPECT_EQ(stream_of(kScenes[k]), built_in[k]) << kScenes[k].name;
}

TEST(MessageFile, TheEnglishFileIsSoundAndItsCommentsGiveTheFields) {
    std::string file = read_text(kEnglish);
    std::vector<std::string> texts;
    ASSERT_EQ(check_message_file(file, texts), "");
    EXPECT_EQ(texts[0], "Welcome to KISTRON");

    // Both files round-trip: each message line, written again from the text
    // read (in UTF-8, with its escapes), is the line in the file.
    for (const std::string& path : {kEnglish, kGerman}) {
        std::string text = read_text(path);
        std::vector<std::string> read;
        ASSERT_EQ(check_message_file(text, read), "") << path;
        for (std::size_t i = 0; i < kCatalogueSize; ++i) {
            std::string escaped;
            for (char c : utf8_of(read[i]))
                escaped += c == '\r'   ? "\\r"
                           : c == '\n' ? "\\n"
                           : c == '\\' ? "\\\\"
                                       : std::string(1, c);
            std::string line =
                "\n" + std::to_string(kCatalogue[i].number) + " \"" + escaped + "\"\n";
            EXPECT_NE(text.find(line), std::string::npos) << path << ":" << line;
        }
    }

    // Each message's comment line names the room the game checks it against,
    // in both files.
    for (const std::string& path : {kEnglish, kGerman}) {
        std::string text = read_text(path);
        for (std::size_t i = 0; i < kCatalogueSize; ++i) {
            uint16_t n = kCatalogue[i].number;
            const MessageField* field = message_field(n);
            ASSERT_NE(field, nullptr) << n;
            std::string comment = "# " + std::to_string(n) + ": " + field->where + ", " +
                                  (n >= 101 && n <= 130 ? "exactly " : "at most ") +
                                  std::to_string(field->width) + " characters";
            EXPECT_NE(text.find(comment), std::string::npos) << path << ": " << comment;
        }
    }
}

TEST(MessageFile, EachUnsoundFileNamesTheMessageAndTheFault) {
    const std::string english = read_text(kEnglish);
    auto line_of = [&](const std::string& text, const std::string& start) {
        std::size_t at = text.find("\n" + start);
        return 1 + std::count(text.begin(), text.begin() + static_cast<long>(at) + 1, '\n');
    };
    struct Case {
        const char* what;
        std::string file;
        std::string fault;
    };
    std::string doubled = english + "5 \"Go on\"\n";
    std::string stray = english + "9 \"Gap\"\n";
    std::string shapeless = with_line(english, "5 ", "5 Continue");
    std::string snowman = with_line(english, "1 ", "1 \"Welcome \xE2\x98\x83\"");
    std::string escape = with_line(english, "1 ", "1 \"Welcome\\t\"");
    const std::vector<Case> cases = {
        {"a message left out", with_line(english, "44 ", ""), "message 44: missing"},
        {"a message twice", doubled,
         "message 5: given twice, on lines " + std::to_string(line_of(english, "5 ")) + " and " +
             std::to_string(line_of(doubled, "5 \"Go on"))},
        {"a number the game lacks", stray,
         "line " + std::to_string(line_of(stray, "9 ")) +
             ": message 9 is not one of the game's messages"},
        {"a line without quotes", shapeless,
         "line " + std::to_string(line_of(english, "5 ")) +
             ": not a message line, <number> \"<text>\""},
        {"an instruction line short",
         with_line(english, "101 ",
                   "101 \"The aim of the game is to bring the boxes that stand about al\""),
         "message 101: 61 characters; the instruction lines have exactly 62"},
        {"CR LF dropped", with_line(english, "84 ", "84 \"SYSOP ERROR: The level is missing !!\""),
         "message 84: must end in \\r\\n, as the built-in text does"},
        {"CR LF added", with_line(english, "5 ", "5 \"Continue\\r\\n\""),
         "message 5: a line end inside the text"},
        {"a box line too long", with_line(english, "12 ", "12 \"Do you really want to quit ?\""),
         "message 12: 28 characters; the question box holds 27"},
        {"a button too wide", with_line(english, "10 ", "10 \"Yess!\""),
         "message 10: 5 characters; the yes button holds 4"},
        {"a panel label too long", with_line(english, "41 ", "41 \"Level no. :\""),
         "message 41: 11 characters; the game screen's side panel holds 10"},
        {"the level row too full", with_line(english, "42 ", "42 \"Step count\""),
         "message 42: with message 41, 15 characters; the side panel's level row holds 13 before "
         "the step counter"},
        {"an escape sequence", with_line(english, "1 ", "1 \"Welcome\x1b[5m\""),
         "message 1: a control character (byte 27)"},
        {"a character CP437 lacks", snowman,
         "message 1 (line " + std::to_string(line_of(english, "1 ")) +
             "): the character U+2603, which code page 437 lacks"},
        {"a later text too long", with_line(english, "170 ", "170 \"The keyboard key\""),
         "message 170: 16 characters; the web page's touch key holds 12"},
        {"a later text with a control character", with_line(english, "164 ", "164 \"Gone\x07\""),
         "message 164: a control character (byte 7)"},
        {"an unknown escape", escape,
         "message 1 (line " + std::to_string(line_of(english, "1 ")) + "): an unknown escape \\t"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        EXPECT_EQ(check_message_file(c.file, texts), c.fault) << c.what;
        EXPECT_TRUE(texts.empty()) << c.what;
    }

    // A file made before the later texts existed is sound: those keep the
    // built-in texts.
    std::string older = english.substr(0, english.find("\n# The texts after message 130"));
    std::vector<std::string> kept;
    ASSERT_EQ(check_message_file(older, kept), "");
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (!is_later_message(kCatalogue[i].number)) continue;
        EXPECT_EQ(kept[i], kCatalogue[i].text) << kCatalogue[i].number;
    }
    EXPECT_EQ(kept[0], "Welcome to KISTRON");

    // A text no longer than the built-in one passes where it is more than
    // the field: the box cuts "Du hast alle Ebenen geschafft." (30) to 27.
    std::vector<std::string> texts;
    EXPECT_EQ(
        check_message_file(with_line(english, "27 ", "27 \"You have solved all levels.\""), texts),
        "");
    EXPECT_EQ(check_message_file(
                  with_line(english, "27 ", "27 \"You have solved every level !!!\""), texts),
              "message 27: 31 characters; the notice box holds 27");
}

// The program itself, started with a message file in its folder and a wrong
// option: the error screen shows message 83 in the file's language, and an
// unsound file gets its one line on standard error.
TEST(MessageFile, TheProgramFallsBackToTheBuiltInTextsWithOneLine) {
    struct Case {
        const char* what;
        std::string file;  // "" for none; "<dir>" or "<fifo>" for one in its place
        std::string screen;
        std::string err;
    };
    const std::string english = read_text(kEnglish);
    const std::vector<Case> cases = {
        {"no file", "", "SYSOP ERROR: Falsche Parameter !!", ""},
        {"the English file", english, "SYSOP ERROR: Wrong parameters !!", ""},
        {"a message left out", with_line(english, "44 ", ""), "SYSOP ERROR: Falsche Parameter !!",
         "message 44: missing"},
        {"a folder in its place", "<dir>", "SYSOP ERROR: Falsche Parameter !!", "no regular file"},
        {"a FIFO in its place", "<fifo>", "SYSOP ERROR: Falsche Parameter !!", "no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.file == "<dir>")
            fs::create_directory(dir / "kistron.msg");
        else if (c.file == "<fifo>")
            ASSERT_EQ(mkfifo((dir / "kistron.msg").c_str(), 0600), 0);
        else if (!c.file.empty())
            std::ofstream(dir / "kistron.msg", std::ios::binary) << c.file;
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-x"};
        options.cwd = dir.path();
        options.env = {"KISTRON_CHARSET=cp437"};
        CapturedRun run = run_captured(options, 10000);
        EXPECT_EQ(run.code, 3);
        EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
        std::string line = c.err.empty() ? ""
                                         : "kistron: message file kistron.msg in " +
                                               fs::canonical(dir.path()).string() + ": " + c.err +
                                               "; the built-in texts are used\n";
        EXPECT_EQ(run.err, line);
    }
}

// The error screen on the console, shown by a wrong option: with the German
// file byte for byte the built-in one, with the English file English from
// the banner to the usage line.
TEST(MessageFile, TheErrorScreenSpeaksTheFilesLanguage) {
    auto error_screen = [](const std::string& file) {
        TempDir dir;
        if (!file.empty()) std::ofstream(dir / "kistron.msg", std::ios::binary) << read_text(file);
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-x"};
        options.cwd = dir.path();
        options.env = {"KISTRON_CHARSET=cp437"};
        CapturedRun run = run_captured(options, 10000);
        EXPECT_EQ(run.code, 3);
        EXPECT_EQ(run.err, "");
        return run.out;
    };
    std::string built_in = error_screen("");
    EXPECT_EQ(error_screen(kGerman), built_in);

    // The console's line ends are bare line feeds, which a terminal's line
    // discipline would turn into CR LF.
    std::string english;
    for (char c : error_screen(kEnglish)) english += c == '\n' ? std::string("\r\n") : std::string(1, c);
    VtermScreen screen;
    screen.feed_cp437(english);
    EXPECT_EQ(screen.text(),
              "KISTRON - pushing boxes on the board\n"
              "A door game for one caller or the local console\n"
              "\n"
              "\n"
              "This game was ended by an error.\n"
              "Please tell the sysop what it says here.\n"
              "\n"
              "ERROR:\n"
              "\n"
              "SYSOP ERROR: Wrong parameters !!\n"
              "\n"
              "\n"
              "KISTRON [-pHandle] [-nFirstname Lastname] [-rMinutesLeft]\n" +
                  std::string(11, '\n'));
}

// A caller on a real connection meets the English game: the name prompt,
// the title, the instructions, the question box with its Y key, the notice
// after a solved level.
TEST(MessageFile, ACallerPlaysInEnglish) {
    // A returning player at level 51, the last there is.
    GameDir dir({kOnePushLevel}, 51);
    std::ofstream(dir.path + "/kistron.msg", std::ios::binary) << read_text(kEnglish);
    dir.write_scores("Anna,60,900\r\nTester,50,10\r\n");
    DoorSession door(dir, {});
    ASSERT_GT(door.pid, 0);
    ASSERT_TRUE(door.wait_for("Please enter your name:"));
    ASSERT_TRUE(door.press("Tester\r", "Welcome to KISTRON"));
    EXPECT_TRUE(door.wait_for("Start Again"));
    ASSERT_TRUE(door.press("i", "The aim of the game is to bring the boxes"));
    ASSERT_TRUE(door.press(" ", "That's all, and now have lots of fun"));
    ASSERT_TRUE(door.press(" ", "Continue"));
    ASSERT_TRUE(door.press("1", "This is where the boxes go"));
    ASSERT_TRUE(door.press("x", "to quit now ?"));
    ASSERT_TRUE(door.press("n", "Messages"));
    ASSERT_TRUE(door.press("\x1b[C", "Congratulations !!"));
    ASSERT_TRUE(door.press("o", "You solved every level."));
    door.send("o");
    EXPECT_EQ(door.wait_exit_code(), 0);
}

// Where each message stands on its screen: the field's row, first column
// and width, as the screens lay them out.
struct Place {
    uint16_t number;
    int row, column, width;
};

struct EnglishScene {
    const char* scene;
    std::vector<Place> places;
};

std::vector<EnglishScene> english_places() {
    std::vector<Place> game = {
        {40, 3, 44, 12},
        {41, 4, 44, 10},
        {43, 6, 44, 12},
        {41, 7, 44, 10},
        {44, 9, 45, 25},
        {45, 10, 59, 15},
        {46, 13, 45, 25},
        {47, 14, 47, 33},
        {48, 15, 47, 33},
        {49, 16, 47, 33},
        {50, 17, 47, 33},
        {51, 18, 47, 33},
        {52, 19, 47, 33},
        {53, 20, 2, 15},
        {54, 20, 23, 15},
        {55, 21, 12, 7},
        {56, 21, 24, 18},
        {57, 21, 47, 30},
        {58, 22, 0, 5},
        {59, 22, 12, 7},
        {60, 22, 24, 18},
        {61, 22, 47, 30},
        {62, 23, 12, 7},
        {63, 23, 24, 18},
        {100, 23, 47, 30},
        // Steps ends before the step counter at column 65.
        {42, 7, 51, 14},
        // The credits under the program's name.
        {131, 1, 43, 37},
        {132, 2, 43, 37},
    };
    std::vector<EnglishScene> out = {
        {"title",
         {{1, 3, 41, 28},
          {2, 12, 46, 18},
          {3, 15, 46, 9},
          {4, 16, 46, 9},
          {5, 18, 7, 13},
          {6, 19, 7, 13},
          {7, 20, 7, 13},
          {8, 21, 7, 13}}},
        {"game screen", game},
        {"note 64", {{64, 11, 45, 32}}},
        {"note 65", {{65, 11, 45, 32}}},
        {"highscores", {{30, 8, 5, 20}, {31, 8, 49, 9}, {32, 8, 61, 9}, {33, 13, 36, 4}}},
        {"instructions 1", {{100, 1, 20, 40}, {33, 20, 39, 4}}},
        {"instructions 2", {{100, 1, 20, 40}, {33, 20, 39, 4}}},
    };
    for (int n : {12, 14, 16})
        out.push_back({n == 12   ? "question 12"
                       : n == 14 ? "question 14"
                                 : "question 16",
                       {{static_cast<uint16_t>(n), 10, 29, 27},
                        {static_cast<uint16_t>(n + 1), 11, 29, 27},
                        {10, 14, 26, 4},
                        {11, 14, 47, 4}}});
    for (int n : {22, 24, 26})
        out.push_back({n == 22   ? "notice 22"
                       : n == 24 ? "notice 24"
                                 : "notice 26",
                       {{static_cast<uint16_t>(n), 10, 29, 27},
                        {static_cast<uint16_t>(n + 1), 11, 29, 27},
                        {20, 14, 38, 4}}});
    for (int i = 0; i < 15; ++i) {
        out[5].places.push_back({static_cast<uint16_t>(101 + i), 3 + i, 9, 62});
        out[6].places.push_back({static_cast<uint16_t>(116 + i), 3 + i, 9, 62});
    }
    return out;
}

bool is_frame(char32_t ch) { return ch >= 0x2500 && ch <= 0x25FF; }

TEST(MessageFile, EveryScreenInEnglishKeepsEachTextWholeInsideItsField) {
    CatalogueGuard guard;
    std::vector<std::string> german;
    for (const Scene& scene : kScenes) german.push_back(stream_of(scene));
    ASSERT_TRUE(use_file(kEnglish));

    for (const EnglishScene& expected : english_places()) {
        SCOPED_TRACE(expected.scene);
        std::size_t k = 0;
        while (std::string(kScenes[k].name) != expected.scene) ++k;
        VtermScreen english, original;
        english.feed_cp437(stream_of(kScenes[k]));
        original.feed_cp437(german[k]);

        for (const Place& p : expected.places) {
            std::string text = get_message(p.number);
            // The instruction lines are whole with their blanks; other texts
            // are looked for without trailing blanks.
            if (p.number < 101) text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_NE(english.text_at(p.column, p.row, p.width).find(utf8_of(text)),
                      std::string::npos)
                << "message " << p.number << " \"" << text << "\" in row " << p.row << ": \""
                << english.row(p.row) << "\"";
        }
        // Every frame, block and shadow stands as it does in German.
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 80; ++x) {
                if (!is_frame(original.cell(x, y).ch)) continue;
                EXPECT_EQ(english.cell(x, y).ch, original.cell(x, y).ch)
                    << "column " << x << ", row " << y;
            }
        }
    }
}

}  // namespace
