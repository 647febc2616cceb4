// Where the animation is written and how it takes the output's place.
//
// An output that is an open descriptor of the process, or a pipe or device,
// is written itself, in one forward pass: it is never truncated, sought or
// renamed over, so that appending, concatenating and piping work. Any other
// output is made whole in a new file before it takes the output's place: by
// a rename when the new file then is the same file to the output's users (one
// name, an owner and group it can be given, nothing the rename would drop,
// a folder it can be made in), else by copying it over the output in place.
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t copy_buffer_size = std::size_t{64} * 1024;

int report(const char* format, const char* name, const char* reason) {
    std::fprintf(stderr, format, name, reason);
    return 1;
}

// A GIF is binary data: on a terminal it shows as noise and can set the
// terminal's modes, so it is refused there, as other tools refuse it.
int refuse_terminal(const output_target& target, const char* output_name) {
    if (!platform_is_terminal(target.stream.get())) return 0;
    std::fprintf(stderr, "ERROR: output %s is a terminal: redirect it to a file or a pipe, or name a file with -o\n",
                 output_name);
    return 1;
}

// A pipe, a device or a descriptor: written in one forward pass, and refused
// as a frame source, since it is written while the frames are read.
int choose_one_pass(output_target& target, output_way way, const char* output_name, std::FILE* stream) {
    target.way = way;
    target.one_pass = true;
    target.stream.reset(stream);
    if (!target.stream) return report("ERROR: cannot open %s: %s\n", output_name, platform_error_text());
    target.guarded = platform_identify_stream(target.stream.get(), target.id) == 0;
    return refuse_terminal(target, output_name);
}

// An existing file that a rename would turn into another file for its users
// gets a whole temporary file, copied over it at the end. The temporary file
// is beside it when its folder allows, else in the temporary folder.
int choose_copy(output_target& target, const char* output_name) {
    target.way = output_way::copied;
    target.guarded = platform_identify(target.replaced.c_str(), target.id) == 0;
    if (target.stream) return 0;
    target.stream.reset(platform_create_in(platform_folder_of(target.replaced), nullptr, target.temporary));
    if (!target.stream)
        target.stream.reset(platform_create_in(platform_temporary_folder(), nullptr, target.temporary));
    if (!target.stream)
        return report("ERROR: cannot make a temporary file for %s: %s\n", output_name, platform_error_text());
    return 0;
}

// Writes the whole temporary file over the output, in place. A failure before
// the output is opened leaves it untouched; one after keeps the temporary
// file, and names it, since it is then the only whole copy.
int copy_over(output_target& target, const char* output_name) {
    platform_file from(platform_fopen(target.temporary.c_str(), "rb"));
    if (!from) return report("ERROR: cannot read %s: %s\n", target.temporary.c_str(), platform_error_text());
    platform_file to(platform_fopen(target.replaced.c_str(), "r+b"));
    if (!to) return report("ERROR: cannot open %s: %s\n", output_name, platform_error_text());
    const std::string kept = std::string("ERROR: output file ") + output_name +
                             " is damaged: the whole animation is kept in " + target.temporary + "\n";
    platform_remove_on_signal(nullptr);
    platform_message_on_signal(kept.c_str());

    std::vector<char> buffer(copy_buffer_size);
    std::int64_t total = 0;
    bool failed = false;
    const char* reason = "";
    while (!failed) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from.get());
        if (got > 0 && std::fwrite(buffer.data(), 1, got, to.get()) != got) {
            failed = true;
            reason = std::strerror(errno);
        }
        total += static_cast<std::int64_t>(got);
        if (got < buffer.size()) {
            if (std::ferror(from.get())) {
                failed = true;
                reason = std::strerror(errno);
            }
            break;
        }
    }
    if (!failed && (platform_truncate(to.get(), total) != 0 || platform_sync(to.get()) != 0)) {
        failed = true;
        reason = platform_error_text();
    }
    if (std::fclose(to.release()) != 0 && !failed) {
        failed = true;
        reason = std::strerror(errno);
    }
    if (failed) {
        std::fprintf(stderr, "ERROR: cannot write %s: %s\n", output_name, reason);
        std::fprintf(stderr, "ERROR: output file %s is damaged: the whole animation is kept in %s\n", output_name,
                     target.temporary.c_str());
        target.temporary.clear();
        return 1;
    }
    // The output is whole: from here a signal has nothing to say or remove.
    platform_message_on_signal(nullptr);
    from.reset();
    platform_remove(target.temporary.c_str());
    target.temporary.clear();
    return 0;
}

}  // namespace

int choose_output(const char* output_name, output_target& target) {
    const std::string not_written = std::string("ERROR: output file ") + output_name + " was not written\n";
    platform_message_on_signal(not_written.c_str());

    int descriptor = platform_output_descriptor(output_name);
    if (descriptor >= 0)
        return choose_one_pass(target, output_way::descriptor, output_name, platform_open_descriptor(descriptor));

    platform_file_id id;
    bool exists = platform_identify(output_name, id) == 0;
    // A symbolic link keeps being a link: its final target is replaced.
    target.replaced = platform_link_target(output_name);
    platform_file_id replaced_id;
    if (exists && (!id.regular || platform_identify(target.replaced.c_str(), replaced_id) != 0 ||
                   !platform_same_file(id, replaced_id)))
        return choose_one_pass(target, output_way::stream, output_name, platform_fopen(output_name, "wb"));

    if (!exists) {
        target.stream.reset(
            platform_create_in(platform_folder_of(target.replaced), target.replaced.c_str(), target.temporary));
        if (!target.stream) return report("ERROR: cannot open %s: %s\n", output_name, platform_error_text());
        return 0;
    }

    platform_file_facts facts;
    if (platform_inspect_file(target.replaced.c_str(), facts) != 0 || !facts.writable)
        return report("ERROR: cannot write %s: %s\n", output_name, platform_error_text());
    target.existing = true;
    if (facts.other_names || facts.owner_not_kept || facts.attributes || facts.mount_point)
        return choose_copy(target, output_name);
    target.stream.reset(
        platform_create_in(platform_folder_of(target.replaced), target.replaced.c_str(), target.temporary));
    // A folder where no new file may be made, or an owner the new file cannot get.
    if (!target.stream || platform_keep_owner(target.stream.get(), target.replaced.c_str()) != 0)
        return choose_copy(target, output_name);
    return 0;
}

int settle_output(const output_target& target, std::FILE* out, const char* output_name) {
    if (!target.existing || platform_sync(out) == 0) return 0;
    return report("ERROR: cannot write %s: %s\n", output_name, platform_error_text());
}

int replace_output(output_target& target, const char* output_name) {
    if (target.one_pass) {
        platform_message_on_signal(nullptr);
        return 0;
    }
    int result = 0;
    if (target.way == output_way::copied) {
        result = copy_over(target, output_name);
    } else if (platform_replace(target.temporary.c_str(), target.replaced.c_str()) == 0) {
        target.temporary.clear();
        platform_message_on_signal(nullptr);
        // The rename itself reaches the disk, so that the old file is never
        // gone there before the new one has taken its name.
        if (target.existing) platform_sync_folder(target.replaced.c_str());
    } else {
        const std::string reason = platform_error_text();
        platform_file_id id;
        // A file that cannot be renamed over (a mount of its own) is copied over.
        if (target.existing && platform_identify(target.replaced.c_str(), id) == 0 && id.regular) {
            result = copy_over(target, output_name);
        } else {
            result = report("ERROR: cannot replace %s: %s\n", output_name, reason.c_str());
        }
    }
    if (result == 0) platform_message_on_signal(nullptr);
    return result;
}

void discard_output(output_target& target) {
    target.stream.reset();
    if (!target.temporary.empty()) platform_remove(target.temporary.c_str());
    target.temporary.clear();
    platform_message_on_signal(nullptr);
}
