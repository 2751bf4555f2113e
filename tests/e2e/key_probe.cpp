// Test program for the terminal backend alone: draws every code-page-437
// byte, then shows the value of each key read, so that tmux tests can check
// rendering, colours, cursor shapes and key values without the menu.
//   rows 0-7: bytes 0-255, 32 a row; row 8: "INV" inverse, "nor" normal
//   row 10: "key <value> #<count>" after each key
//   h / u / b: cursor hidden / underline / block; w: waits with key_waiting
//   (twice, so a consuming test would lose the key), then reads the key;
//   q: quits with status 0
// key_probe --chain FILE first installs, on every signal whose default
// action ends the process, a handler that writes "chained N" into FILE and
// then ends the process by signal N: the handler a program had before the
// console took over.
#include "console.h"
#include "terminal_console.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Signal-handler state: the file the earlier handler writes.
int iChain_fd = -1;

extern "C" void earlier_handler(int sig) {
    char text[] = "chained NN\n";
    text[8] = static_cast<char>('0' + sig / 10);
    text[9] = static_cast<char>('0' + sig % 10);
    (void)!write(iChain_fd, text, sizeof text - 1);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_earlier_handlers(const char* file) {
    iChain_fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int sig = 1; sig < NSIG; ++sig) {
        switch (sig) {
        case SIGKILL:
        case SIGSTOP:
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGWINCH:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
            break;
        default:
            signal(sig, earlier_handler);
        }
    }
}

void show(Console& con, int row, const char* text) {
    unsigned char cells[80];
    std::memset(cells, ' ', sizeof cells);
    std::memcpy(cells, text, std::min(std::strlen(text), sizeof cells));
    con.set_position(row, 0);
    con.write_cells(cells, 40, false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--chain") == 0) {
        install_earlier_handlers(argv[2]);
    }
    std::string why;
    std::unique_ptr<Console> con = open_terminal_console(why);
    if (con == nullptr) {
        std::fprintf(stderr, "key_probe: %s\n", why.c_str());
        return 2;
    }
    con->clear_screen();
    for (int r = 0; r < 8; ++r) {
        unsigned char bytes[32];
        for (int i = 0; i < 32; ++i) {
            bytes[i] = static_cast<unsigned char>(r * 32 + i);
        }
        con->set_position(r, 0);
        con->write_cells(bytes, 32, false);
    }
    con->set_position(8, 0);
    con->write_cells(reinterpret_cast<const unsigned char*>("INV"), 3, true);
    con->write_cells(reinterpret_cast<const unsigned char*>("nor"), 3, false);
    show(*con, 10, "ready");
    int count = 0;
    for (;;) {
        int key = con->read_key();
        char text[64];
        if (key == 'q') {
            break;
        }
        if (key == 'h' || key == 'u' || key == 'b') {
            con->set_cursor_shape(key == 'h'   ? CURSOR_HIDDEN
                                  : key == 'u' ? CURSOR_UNDERLINE
                                               : CURSOR_BLOCK);
        }
        if (key == 'w') {
            show(*con, 10, "waiting");
            while (!con->key_waiting()) {
                con->idle();
            }
            bool again = con->key_waiting();
            key = con->read_key();
            std::snprintf(text, sizeof text, "waited %d %d #%d", again ? 1 : 0, key, ++count);
        } else {
            std::snprintf(text, sizeof text, "key %d #%d", key, ++count);
        }
        show(*con, 10, text);
        con->set_position(12, 5);
    }
    return 0;
}
