// Every writable record of the module belongs to the block of the run's
// records, which reset_module_state clears as a whole (common/per_run.h),
// or is named below with the reason it outlives a run.  The check reads the
// symbol tables of the module's libraries (the ordinary one with the shared
// core it links, and the static module's, compiled for musl), so a record
// added without PER_RUN fails here whichever file it is in, a function's
// own static record too; it is also run on a small object that breaks the
// rule, so that a check which finds nothing cannot pass unnoticed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const char run_block_section[] = ".bss.vadido_run_state";

// The address sanitizer's own mark beside each global record it guards
// (in the sanitizer build): no state of the module.
const char sanitizer_marker[] = "__odr_asan.";

// The writable records of the module that outlive a run, by object file and
// name, each with its reason.
struct Outliving {
    const char* object;
    const char* name;
    const char* reason;
};

const Outliving outliving[] = {
    {"crc32.cpp.o", "crc_table", "the CRC-32 tables, built once at start-up for the whole process"},
    {"crc32.cpp.o", "use_carryless",
     "found with the tables: whether the processor multiplies carry-less (a test's choice of the portable "
     "method holds across its runs)"},
    {"views.cpp.o", "(anonymous namespace)::found_trailer",
     "the interface's view of the file's trailer: its caller holds pointers into it across the runs it "
     "makes"},
    {"process.cpp.o", "process",
     "the process's own: the in-process runner, the console saved at the first start-up, the settings "
     "tests and fuzz targets make before a run"},
};

// A data record of an object file, from its symbol table.
struct Record {
    std::string object;  // the object file, as the library names it
    std::string name;    // demangled
    std::string section; // where it lies
    bool writable;       // the section is written at run time
    bool room_in_file;   // the section takes room in the file
};

// Whether a section with these flags (objdump's words) is written at run
// time: allocated data that is neither read-only nor code.  Constants that
// hold addresses lie in .data.rel.ro, written only while the program is
// loaded.
bool writable(const std::string& section, const std::string& flags)
{
    return flags.find("ALLOC") != std::string::npos && flags.find("READONLY") == std::string::npos &&
           flags.find("CODE") == std::string::npos && section.rfind(".data.rel.ro", 0) != 0;
}

// The data records of every object in `path` (a library or one object file).
std::vector<Record> records_of(const std::string& path)
{
    std::string command = std::string(VADIDO_OBJDUMP) + " -w -h -t -C '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr)
        return {};
    static const std::regex object_line(R"(^(\S+):\s+file format )");
    static const std::regex section_line(
        R"(^\s*\d+ (\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+2\*\*\d+\s+(.*)$)");
    static const std::regex symbol_line(R"(^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ +(.+)$)");
    std::vector<Record> found;
    std::string object;
    std::map<std::string, std::string> flags; // of the current object's sections
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::smatch match;
        if (std::regex_search(line, match, object_line)) {
            object = match[1];
            object = object.substr(object.rfind('/') + 1); // a file's name alone
            flags.clear();
        } else if (std::regex_match(line, match, section_line)) {
            flags[match[1]] = match[2];
        } else if (std::regex_match(line, match, symbol_line) && match[1].str()[6] == 'O' &&
                   match[3].str().rfind(sanitizer_marker, 0) != 0) {
            const std::string section = match[2];
            const std::string& words = flags[section];
            found.push_back({object, match[3], section, writable(section, words),
                             words.find("CONTENTS") != std::string::npos});
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return found;
}

bool named_outliving(const Record& record)
{
    for (const Outliving& kept : outliving)
        if (record.object == kept.object && record.name == kept.name)
            return true;
    return false;
}

// "object: name (section)" for every writable record outside the block that
// is not named as outliving a run.
std::set<std::string> strays(const std::vector<Record>& records)
{
    std::set<std::string> found;
    for (const Record& record : records)
        if (record.writable && record.section != run_block_section && !named_outliving(record))
            found.insert(record.object + ": " + record.name + " (" + record.section + ")");
    return found;
}

std::string lines(const std::set<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += "  " + text + "\n";
    return all;
}

TEST(RunState, EveryWritableRecordOfTheModuleIsInTheRunBlockOrOutlivesARunForItsReason)
{
    // The ordinary module with the shared core it links, and the static
    // module's library, which holds both.
    std::vector<std::vector<std::string>> modules = {{VADIDO_MODULE_LIBRARY, VADIDO_COMMON_LIBRARY}};
    if (std::string(VADIDO_STATIC_MODULE_LIBRARY) != "")
        modules.push_back({VADIDO_STATIC_MODULE_LIBRARY});
    std::set<std::string> named_and_seen;
    for (const std::vector<std::string>& libraries : modules) {
        SCOPED_TRACE(libraries.front());
        std::vector<Record> records;
        for (const std::string& library : libraries) {
            std::vector<Record> more = records_of(library);
            records.insert(records.end(), more.begin(), more.end());
        }
        EXPECT_EQ(strays(records), std::set<std::string>{})
            << "records outside the run's block (mark them PER_RUN, or name them in this test with the "
               "reason they outlive a run):\n"
            << lines(strays(records));
        // The names kept here are records of today (the static module has
        // no interface for in-process callers), each one record.
        for (const Outliving& kept : outliving) {
            int seen = 0;
            for (const Record& record : records)
                seen += record.object == kept.object && record.name == kept.name && record.writable;
            EXPECT_LE(seen, 1) << kept.object << ": " << kept.name;
            if (seen > 0)
                named_and_seen.insert(std::string(kept.object) + ": " + kept.name);
        }
        std::set<std::string> in_block;
        for (const Record& record : records) {
            if (record.section == run_block_section) {
                in_block.insert(record.name);
                EXPECT_FALSE(record.room_in_file) << record.object << ": " << record.name;
            }
        }
        for (const char* name : {"run_state", "switches", "decoder", "entries_state", "archive_stream"})
            EXPECT_EQ(in_block.count(name), 1u) << name;
    }
    for (const Outliving& kept : outliving)
        EXPECT_EQ(named_and_seen.count(std::string(kept.object) + ": " + kept.name), 1u)
            << kept.object << ": " << kept.name << " is named as outliving a run";
}

TEST(RunState, TheCheckFindsEveryRecordOutsideTheBlock)
{
    std::vector<Record> records = records_of(VADIDO_RUN_STATE_FIXTURE);
    const std::string object = "run_state_fixture.cpp.o";
    EXPECT_EQ(strays(records), (std::set<std::string>{object + ": fixture_use(int)::stray_counter (.bss)",
                                                      object + ": stray_with_value (.data)",
                                                      object + ": stray_zero (.bss)"}))
        << lines(strays(records));
    int in_block = 0;
    for (const Record& record : records)
        in_block += record.section == run_block_section;
    EXPECT_EQ(in_block, 3);
}

} // namespace
