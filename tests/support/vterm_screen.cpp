#include "support/vterm_screen.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/console.h"
#include "platform/cp437.h"
#include "support/capture.h"

namespace {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The ANSI number of a cell colour; an RGB colour (not sent by the game) is
// matched to the nearest of the eight.
int colour_index(VTerm* vt, VTermColor c, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx & 7;
    VTermState* state = vterm_obtain_state(vt);
    int best = fallback, best_distance = 1 << 30;
    for (int k = 0; k < 8; ++k) {
        VTermColor p;
        vterm_state_get_palette_color(state, k, &p);
        int dr = p.rgb.red - c.rgb.red, dg = p.rgb.green - c.rgb.green,
            db = p.rgb.blue - c.rgb.blue;
        int d = dr * dr + dg * dg + db * db;
        if (d < best_distance) best = k, best_distance = d;
    }
    return best;
}

std::string sgr_code(const VtermCell& c) {
    std::string code;
    if (c.bold) code += "1;";
    if (c.blink) code += "5;";
    if (c.reverse) code += "7;";
    code += "3" + std::to_string(c.fg) + ";4" + std::to_string(c.bg);
    return code;
}

std::string snapshot_path(const std::string& name) {
    return std::string(KISTRON_TEST_DIR) + "/snapshots/" + name + ".txt";
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows, bool home_on_clear)
    : vt_(vterm_new(rows, columns)), columns_(columns), rows_(rows), home_on_clear_(home_on_clear) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed_raw(std::string_view utf8) {
    if (!utf8.empty()) vterm_input_write(vt_, utf8.data(), utf8.size());
}

void VtermScreen::feed_utf8(std::string_view bytes) {
    if (!home_on_clear_) {
        feed_raw(bytes);
        return;
    }
    static constexpr char kClear[] = "\x1b[2J";
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kClear[clear_match_])
            ++clear_match_;
        else
            clear_match_ = bytes[i] == kClear[0] ? 1 : 0;
        if (clear_match_ == 4) {
            feed_raw(bytes.substr(start, i + 1 - start));
            feed_raw("\x1b[H");
            start = i + 1;
            clear_match_ = 0;
        }
    }
    feed_raw(bytes.substr(start));
}

void VtermScreen::feed_cp437(std::string_view bytes) {
    std::string utf8;
    for (char b : bytes) {
        char out[4];
        int n = cp437::to_utf8(static_cast<unsigned char>(b), out);
        utf8.append(out, static_cast<std::size_t>(n));
    }
    feed_utf8(utf8);
}

VtermCell VtermScreen::cell(int x, int y) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
    VtermCell out;
    out.ch = c.chars[0] ? c.chars[0] : U' ';
    out.fg = colour_index(vt_, c.fg, 7);
    out.bg = colour_index(vt_, c.bg, 0);
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    return out;
}

std::string VtermScreen::text_at(int x, int y, int width) const {
    std::string out;
    for (int k = x; k < x + width && k < columns_; ++k) append_utf8(out, cell(k, y).ch);
    return out;
}

std::string VtermScreen::row(int y) const { return text_at(0, y, columns_); }

std::string VtermScreen::text() const {
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        std::string r = row(y);
        r.erase(r.find_last_not_of(' ') + 1);
        out += r + "\n";
    }
    return out;
}

std::string VtermScreen::attributes(int y) const {
    std::string out;
    int start = 0;
    std::string code = sgr_code(cell(0, y));
    for (int x = 1; x <= columns_; ++x) {
        std::string next = x < columns_ ? sgr_code(cell(x, y)) : "";
        if (next == code) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(start) + "-" + std::to_string(x - 1) + " " + code;
        start = x;
        code = next;
    }
    return out;
}

std::string VtermScreen::snapshot() const {
    std::string out = text();
    out += "--- attributes per row: columns and SGR code (1 bold, 5 blink, 3f, 4b)\n";
    for (int y = 0; y < rows_; ++y) {
        char label[16];
        std::snprintf(label, sizeof label, "%02d: ", y);
        out += label + attributes(y) + "\n";
    }
    return out;
}

int VtermScreen::cursor_x() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

int VtermScreen::cursor_y() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

::testing::AssertionResult matches_snapshot(const VtermScreen& s, const std::string& name) {
    std::string got = s.snapshot();
    std::string path = snapshot_path(name);
    const char* update = std::getenv("KISTRON_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << got;
        return ::testing::AssertionSuccess() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no snapshot " << path << " (KISTRON_UPDATE_SNAPSHOTS=1 writes it); got:\n"
               << got;
    std::stringstream want;
    want << in.rdbuf();
    if (want.str() == got) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen differs from " << path << "\n--- want\n"
                                         << want.str() << "--- got\n"
                                         << got;
}

std::string console_utf8_copy(const std::function<void()>& draw) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO once the last slave descriptor is closed
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });

    std::fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    const char* old_locale = std::getenv("LC_ALL");
    std::string saved_locale = old_locale ? old_locale : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    console_init();
    if (old_locale)
        setenv("LC_ALL", saved_locale.c_str(), 1);
    else
        unsetenv("LC_ALL");

    ConsoleSink saved_sink = console_sink;
    console_sink = console_write_byte;
    draw();
    console_sink = saved_sink;

    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    close(slave);
    reader.join();
    close(master);
    return received;
}

std::vector<PositionedWrite> positioned_writes(const std::string& stream) {
    std::vector<PositionedWrite> out{{-1, -1, ""}};
    auto digit = [&](std::size_t i) { return stream[i] >= '0' && stream[i] <= '9'; };
    for (std::size_t i = 0; i < stream.size();) {
        if (i + 8 <= stream.size() && stream[i] == 27 && stream[i + 1] == '[' && digit(i + 2) &&
            digit(i + 3) && stream[i + 4] == ';' && digit(i + 5) && digit(i + 6) &&
            stream[i + 7] == 'H') {
            int row = (stream[i + 2] - '0') * 10 + (stream[i + 3] - '0');
            int column = (stream[i + 5] - '0') * 10 + (stream[i + 6] - '0');
            out.push_back({column - 1, row - 1, ""});
            i += 8;
        } else {
            out.back().bytes += stream[i++];
        }
    }
    if (out.front().bytes.empty()) out.erase(out.begin());
    return out;
}

std::ostream& operator<<(std::ostream& out, const PositionedWrite& w) {
    return out << "(" << w.x << ", " << w.y << ") \"" << escaped(w.bytes) << "\"";
}
