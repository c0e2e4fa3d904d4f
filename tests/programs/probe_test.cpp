/*
 * Runs two helper programs, whose paths come in as macros, and compares their exit status,
 * standard output and standard error with exact expected text. Both tests go through run(), which
 * gives the program its own directory and hands back a run_result. The quit test spells its stop
 * text out in full, while the dialogue test builds it with stop_block().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct run_result {
    // Stays -1 unless the shell exited normally, so it cannot be mistaken for a real exit status
    // (0 to 255).
    int status = -1;
    std::string out, err;
};

// Runs a helper program in a fresh directory with the given standard input.
run_result run(const std::string& program, const std::string& input = "") {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("qx_probe_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // program starts.
    std::ofstream(dir / "in", std::ios::binary) << input;
    // The redirections come after the cd, so in, out and err are files of the fresh directory; a
    // relative program path would be looked up there too.
    const std::string cmd = "cd '" + dir.string() + "' && '" + program + "' < in > out 2> err";
    const int status = std::system(cmd.c_str());
    run_result r;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    // Both files must be read before remove_all deletes them.
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    fs::remove_all(dir);
    return r;
}

// The program is the sole stack entry here; a message with its own leading blank ends up indented
// by two.
std::string stop_block(const std::string& program, const std::string& message) {
    const std::string eq(24, '=');
    return "\n" + eq + "\n internal module stack: \n" + std::string(24, '-') + "\n    " + program + "\n" +
           eq + "\n\n " + message + "\n " + program + " ended abnormally\n";
}

TEST(QuitProgram, PrintsTheStackAndExitsWithStatusOne) {
    const run_result r = run(QX_QUIT_PROBE);
    EXPECT_EQ(r.status, 1);
    const std::string eq(24, '=');
    EXPECT_EQ(r.out, "\n" + eq + "\n internal module stack: \n" + std::string(24, '-') +
                         "\n    quitprobe\n    outer_step\n    inner_step\n" + eq +
                         "\n\n  probe stops here\n quitprobe ended abnormally\n");
    EXPECT_EQ(r.err, " quitprobe ended abnormally\nprogram stopped.\n");
}

TEST(DialogueProgram, ShellEscapeQuestionsAndStops) {
    struct dialogue_case {
        const char* what;
        const char* input;
        std::string out;
    };
    // The answer fills a 40-character field: 11 characters of text, then 29 blanks.
    const std::string answer = "answer=[shell words" + std::string(40 - 11, ' ') + "]\n";
    // The first input has nothing after q, so the last prompt meets end of input and its stop
    // message differs from that of a typed stop or qq.
    const dialogue_case cases[] = {
        {"shell escape, a repeated question, quit, end of input",
         "   sh echo hi there\nshell words\nx\ny\nq\n",
         "\n  OPENING A SHELL ....\n\nhi there\n\n  SHELL CLOSED \n\n" + answer +
             "\n try to be more specific, please \n\nyes\n"
             " HIT  >return<  TO CONTINUE  OR  ENTER  q  TO QUIT\nquit\n"
             " TO CONTINUE, ENTER <return>\n" +
             stop_block("dialogue", " DUE TO USER SIGNAL ! ")},
        {"stop after blanks ends the program", "   stop please\n",
         stop_block("dialogue", " program quits due to user input ")},
        {"qq at the paging prompt ends the program", "shell words\n\nqq\n",
         answer + "no\n HIT  >return<  TO CONTINUE  OR  ENTER  q  TO QUIT\n" +
             stop_block("dialogue", " program quits due to user input ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run(QX_DIALOGUE_PROBE, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, " dialogue ended abnormally\nprogram stopped.\n");
    }
}

} // namespace
