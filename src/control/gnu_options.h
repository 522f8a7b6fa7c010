// The GNU-style command line's options, one row each: the long name, the
// short one, the value that follows it, whether the archive's built-in
// command line may use it, and its line in --help.  The parser and --help
// (gnu_command_line.cpp) both read this table and nothing else.
#pragma once

// What an option does: sets the classic switch of its letter (an upper-case
// letter or '*'), or one of these (consecutive, so that the parser's choice
// among them is one short jump table).
inline constexpr char action_help = 'a';
inline constexpr char action_version = 'b';
inline constexpr char action_no_run = 'c';
inline constexpr char action_keep = 'd';
inline constexpr char action_target = 'e';
inline constexpr char action_list = 'f';
inline constexpr char action_info = 'g';
inline constexpr char action_accept = 'h';
inline constexpr char action_password = 'i';
inline constexpr char action_password_file = 'j';
inline constexpr char action_no_space_check = 'k';
inline constexpr char action_verify = 'l';
inline constexpr char action_verify_key = 'm';

// The value an option takes, as the next argument or behind '=' (or,
// for a short option, behind its letter); an index into gnu_values.
inline constexpr unsigned char no_value = 0;
inline constexpr unsigned char folder_value = 1;
inline constexpr unsigned char file_value = 2;
inline constexpr unsigned char key_value = 3;

struct GnuValue {
    const char* shown;   // as --help shows it behind the option's name (" DIR")
    const char* missing; // the usage error when it is missing, the option's name behind it
};

inline constexpr GnuValue gnu_values[] = {
    {"", ""},
    {" DIR", "a folder must follow "},
    {" FILE", "a file must follow "},
    {" KEY", "a key must follow "},
};

// Whether the archive's built-in command line may use an option.  The
// archive is not the user: it may not name a file to read, ask for a
// secret, decide trust or consent on the user's behalf, or lift the check
// that keeps a run from filling the user's disk.
inline constexpr bool builtin_ok = true;
inline constexpr bool user_only = false;

struct GnuOption {
    const char* name;    // the long name, behind "--"
    const char* help;    // its line in --help; nullptr: none (another line names it, or hidden)
    char short_name;     // its letter behind '-', or 0
    char action;         // a classic switch letter or one of the actions above
    unsigned char value; // no_value, or the kind of value that follows it
    bool in_builtin;     // builtin_ok, or user_only: a built-in line naming it ends the run
};

// In the order of --help.
inline constexpr GnuOption gnu_options[] = {
    {"extract", "extract with paths (the default)", 'x', 'X', no_value, builtin_ok},
    {"list", "list the entries", 'l', action_list, no_value, builtin_ok},
    {"test", "test every entry", 't', 'T', no_value, builtin_ok},
    {"target", "extract into DIR (made when missing)", 'C', action_target, folder_value, builtin_ok},
    {"yes", "ask nothing; replace existing files", 'y', 'Y', no_value, builtin_ok},
    {"keep-existing", "leave existing files; --update, --freshen: newer only", 0, 'N', no_value, builtin_ok},
    {"update", nullptr, 0, 'U', no_value, builtin_ok},
    {"freshen", nullptr, 0, 'F', no_value, builtin_ok},
    {"quiet", "print nothing (with --yes)", 'q', '*', no_value, builtin_ok},
    {"no-run", "do not run the setup command", 0, action_no_run, no_value, builtin_ok},
    {"keep", "keep the temporary folder", 0, action_keep, no_value, builtin_ok},
    {"no-space-check", "write without first checking the free space", 0, action_no_space_check, no_value,
     user_only},
    {"password", "ask for the password; --password-file FILE: read it", 0, action_password, no_value, user_only},
    {"password-file", nullptr, 0, action_password_file, file_value, user_only},
    {"accept", "accept the archive's license without being asked", 0, action_accept, no_value, user_only},
    {"info", "tell what the archive holds and runs; write nothing", 0, action_info, no_value, builtin_ok},
    {"verify", "check the digest, the signature and every entry", 0, action_verify, no_value, builtin_ok},
    {"verify-key", "trust KEY: a public key or a file of keys", 0, action_verify_key, key_value, user_only},
    {"help", nullptr, 'h', action_help, no_value, builtin_ok},
    {"version", nullptr, 0, action_version, no_value, builtin_ok},
};
