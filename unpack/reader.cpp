// The module's reading code run in this process (see reader.h).
//
// The module's interface runs the read and tells each header to the hooks
// here, which keep it in the ReadResult that the caller owns.  The hooks
// run inside the module's run, which a fatal error leaves without
// unwinding; they call nothing of the module that can end the run, so each
// push is finished and each frame of theirs left by returning.
#include "unpack/reader.h"

#include "api/module_api.h"

#include <cstring>
#include <memory>

namespace unpack {

namespace {

// One run: what was asked, where the findings go.
struct Run {
    const ReadRequest* request;
    ReadResult* result;
};

// Hands the last record over to the request's taker, if it has one, and
// forgets it.
void hand_over(const ReadRequest& request, ReadResult& result)
{
    if (request.entry_done == nullptr || result.entries.empty())
        return;
    request.entry_done(result.entries.back());
    result.entries.pop_back();
}

void take_archive(void* context, const ModuleArchive& archive)
{
    ReadResult& result = *static_cast<Run*>(context)->result;
    for (unsigned i = 0; i < archive.license_part_count; i++)
        result.license_parts.push_back({archive.license_part_at[i], archive.license_part_size[i]});
    result.name = archive.name;
    result.date_time = archive.date_time;
    result.comment = archive.comment;
    for (unsigned i = 0; i < archive.setup_word_count; i++)
        result.setup_words.push_back(archive.setup_words[i]);
    result.setup_temporary = archive.setup_temporary;
    const char* word = archive.needs;
    for (unsigned i = 0; i < archive.need_count; i++, word += strlen(word) + 1)
        result.needs.push_back(word);
    if (archive.unknown_need != nullptr)
        result.unknown_need = archive.unknown_need;
    result.secured = archive.secured;
}

// Records the entry; a file stored as parts is one record, with the sizes
// of all its parts.
void take_entry(void* context, const ModuleEntry& e)
{
    Run& run = *static_cast<Run*>(context);
    ReadResult& result = *run.result;
    if (e.later_part && !result.entries.empty()) {
        result.entries.back().size += e.size;
        result.entries.back().packed_size += e.packed_size;
        return;
    }
    hand_over(*run.request, result); // the record before is whole
    result.entries.push_back({e.path, e.file_type, e.host_os, e.method, e.size, e.packed_size, e.crc,
                              e.date_time, e.attributes, e.garbled, e.selected, e.unix_present,
                              e.unix_kind, e.unix_mode, e.unix_seconds, e.unix_nanoseconds, false, {},
                              e.parts});
}

void take_link_target(void* context, const char* target)
{
    EntryRecord& record = static_cast<Run*>(context)->result->entries.back();
    record.link_target = target;
    record.link_target_read = true;
}

void take_end(void* context)
{
    Run& run = *static_cast<Run*>(context);
    hand_over(*run.request, *run.result);
}

ModuleAction module_action(Action action)
{
    switch (action) {
    case Action::test: return ModuleAction::test;
    case Action::extract: return ModuleAction::extract;
    default: return ModuleAction::read;
    }
}

} // namespace

void read_archive(const ReadRequest& request, const char* program, ReadResult* result)
{
    *result = ReadResult();
    std::vector<const char*> patterns;
    for (const std::string& pattern : request.patterns)
        patterns.push_back(pattern.c_str());
    std::unique_ptr<bool[]> matched(new bool[patterns.size() + 1]());
    Run run = {&request, result};
    ModuleRequest module;
    module.file = request.file.c_str();
    module.archive_only = request.archive_only;
    module.action = module_action(request.action);
    module.patterns = patterns.data();
    module.pattern_count = static_cast<unsigned>(patterns.size());
    module.pattern_matched = matched.get();
    module.target_directory = request.target_directory.c_str();
    module.yes = request.yes;
    module.keep_existing = request.keep_existing;
    module.update = request.update;
    module.freshen = request.freshen;
    module.quiet = request.quiet;
    module.password = request.password;
    module.progress = request.progress;
    module.keep_damaged = request.keep_damaged;
    module.trailer_found = request.trailer_found;
    module.program = program;
    module.hooks = {&run, take_archive, take_entry, take_link_target, take_end};
    ModuleOutcome outcome;
    module_read_archive(module, &outcome);
    result->pattern_matched.assign(matched.get(), matched.get() + patterns.size());
    result->exit_code = outcome.exit_code;
    result->main_header_read = outcome.main_header_read;
    result->completed = outcome.completed;
    result->archive_offset = outcome.archive_offset;
    result->archive_end = outcome.archive_end;
    result->entry_errors = outcome.entry_errors;
    result->entries_processed = outcome.entries_processed;
}

} // namespace unpack
