/*
 * Builds the command line the program runs with by putting the words of a configuration file in
 * front of the ones really given. command_line_with_config picks the file, read_config_file reads
 * and checks it line by line through refusal, and name_of decides which file words the command
 * line overrides. A bad line or an unreadable file stops the whole thing with an error text, and
 * no merged line is produced. Nothing is kept between calls.
 */
#include "app/config_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/linux_options.h"
#include "app/options.h"

namespace {

// Unset and empty variables look the same to the callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// True for a directory too, which read_config_file then refuses as not a regular file.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string trimmed(const std::string& line) {
    size_t from = 0, to = line.size();
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 may
    // have.
    while (from < to && std::isspace(static_cast<unsigned char>(line[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(line[to - 1])))
        --to;
    return line.substr(from, to - from);
}

// What a word sets, for the command line to give again: "--device" for
// --device=A, "--json" for --json and --json=FILE, "TYPE=" for TYPE=2,
// "PNP" for pnp.
std::string name_of(const std::string& word) {
    const size_t eq = word.find('=');
    // --history alone prints the rows; --history=FILE names the store.
    if (word.rfind("--history=", 0) == 0) return "--history=";
    if (word.rfind("--", 0) == 0) return word.substr(0, eq);
    std::string name = eq == std::string::npos ? word : word.substr(0, eq + 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper case makes keywords match in any case: "type=2" and "TYPE=3" both give "TYPE=".
    // Options returned above keep their case.
    return name;
}

// Why a word cannot stand in a configuration file, "" when it can.
std::string refusal(const std::string& word) {
    const std::string name = name_of(word);
    // The commands that print and end (--history alone prints the rows)
    // would end every run.
    for (const char* own : {"--config", "--no-config", "--help", "--version", "--history"})
        if (name == own) return word + " has no place in a configuration file";
    if (word == "/?") return "/? has no place in a configuration file";
    if (word.rfind("-", 0) == 0) {
        linux_options o;
        if (read_linux_option(word.c_str(), o) != 0) return o.error;
        if (o.help || o.version) return word + " has no place in a configuration file";
        // An option the reader took completely is accepted here; a word it left in rest goes on to
        // the keyword test below.
        if (o.rest.empty()) return "";
    }
    // The word is tested as the single argument of a made-up command line, with the program name
    // in slot 0.
    const char* args[] = {"fwupgrade", word.c_str()};
    const char* hint = "";
    if (unknown_word(2, args, &hint) == nullptr) return "";
    return "unknown word " + word + (*hint ? std::string(" (did you mean ") + hint + "?)" : "");
}

} // namespace

std::string user_config_path() {
    std::string base = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one. Without HOME as well the result is
    // "", which the caller takes as no user file.
    if (base.empty() || base[0] != '/') {
        const std::string home = env("HOME");
        if (home.empty()) return "";
        base = home + "/.config";
    }
    return base + "/fwupgrade/config";
}

std::string system_config_path() {
    const std::string own = env("FWUPGRADE_SYSTEM_CONFIG");
    return own.empty() ? "/etc/fwupgrade.conf" : own;
}

int read_config_file(const std::string& path, std::vector<std::string>& words, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    // A FIFO or a device would block the reader or feed it without end.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return -1;
    }
    std::ifstream in(path);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    std::string line;
    // Skipped lines are counted too, so the number in an error is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string word = trimmed(line);
        if (word.empty() || word[0] == '#') continue;
        const std::string why = refusal(word);
        if (!why.empty()) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return -1;
        }
        // Words are appended, not replaced, and those before a refused line stay in the vector.
        words.push_back(word);
    }
    // The normal end of the file also stops getline; only bad() tells a read error from it.
    if (in.bad()) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

int command_line_with_config(int argc, const char* const* argv, std::vector<std::string>& words,
                             std::string* read_from, std::string* error) {
    words.clear();
    read_from->clear();
    std::string named;
    bool none = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--config=", 0) == 0) named = a.substr(9);
        // --help and --version say what they say whatever the file holds.
        if (a == "--no-config" || a == "--help" || a == "-h" || a == "--version" || a == "-V")
            none = true;
    }
    std::vector<std::string> file_words;
    std::string path = named;
    // A named file is not tested for existence, so a missing one is an error, while missing
    // default files just mean no configuration.
    if (path.empty() && !none) {
        path = user_config_path();
        if (path.empty() || !exists(path)) path = system_config_path();
        if (!exists(path)) path.clear();
    }
    // none also beats a file named with --config=, whichever comes first on the command line.
    if (!path.empty() && !none) {
        if (read_config_file(path, file_words, error) != 0) return -1;
        *read_from = path;
    }
    if (argc > 0) words.push_back(argv[0]);
    for (const std::string& w : file_words) {
        bool again = false;
        for (int i = 1; i < argc && !again; ++i)
            again = name_of(argv[i]) == name_of(w);
        // With TYPE=2 in the file and type=3 on the command line, the file's word is dropped.
        // Repeats within the file itself are all kept, in order.
        if (!again) words.push_back(w);
    }
    for (int i = 1; i < argc; ++i)
        words.push_back(argv[i]);
    return 0;
}
