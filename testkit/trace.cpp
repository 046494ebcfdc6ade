#include "testkit/trace.h"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "testkit/format.h"

namespace testkit::detail {

namespace {

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder of the checks and the runner: the one this file is in, as
// the compiler named it, which is also how the debug information names it.
std::string_view facilityFolder() {
    static const std::string_view folder = [] {
        const std::string_view file = std::source_location::current().file_name();
        const std::size_t slash = file.find_last_of('/');
        return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
    }();
    return folder;
}

bool inFolder(std::string_view file, std::string_view folder) {
    return !folder.empty() && file.size() > folder.size() + 1 && file.starts_with(folder) &&
           file[folder.size()] == '/' && file.find('/', folder.size() + 1) == std::string_view::npos;
}

bool sameFunction(const CallLevel& a, const CallLevel& b) { return a.Function == b.Function && a.File == b.File; }

// Where the bracketed group of a demangled name that ends at `close` opens
// (template arguments and parameter lists nest), or npos.
std::size_t openingOf(std::string_view name, std::size_t close, char open, char closing) {
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (name[i] == closing) ++depth;
        if (name[i] == open && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Only the debug information inside the program and its libraries is read:
// no separate debug files are looked for, nor downloaded.
int noSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) {
    return -1;
}

// The name of a function's entry, following an inlined or out-of-line
// instance to the declaration that has it; empty when there is none.
std::string functionName(Dwarf_Die* function) {
    Dwarf_Attribute attribute;
    for (const unsigned name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name}) {
        if (const char* text = dwarf_formstring(dwarf_attr_integrate(function, name, &attribute))) {
            return DemangleSymbol(text);
        }
    }
    return {};
}

// The levels of the code at pc, innermost first: the functions inlined
// there, then the function the code belongs to. Each level's place is where
// pc stands in it: for the innermost, pc's line; for each outer one, the
// place it calls the inlined one from. Nothing when there is no debug
// information for pc.
std::vector<CallLevel> levelsAt(Dwfl* dwfl, std::uintptr_t pc) {
    std::vector<CallLevel> levels;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, pc);
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = module == nullptr ? nullptr : dwfl_module_addrdie(module, pc, &bias);
    Dwfl_Line* line = unit == nullptr ? nullptr : dwfl_module_getsrc(module, pc);
    int lineNumber = 0;
    const char* file = line == nullptr ? nullptr : dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    if (file == nullptr) return levels;

    Dwarf_Files* files = nullptr;
    if (dwarf_getsrcfiles(unit, &files, nullptr) != 0) files = nullptr;
    // The scopes that hold pc give the innermost one; its enclosing scopes
    // as they nest in the code (rather than those of the definitions of the
    // inlined functions) lead through the functions it is inlined into.
    Dwarf_Die* scopes = nullptr;
    if (dwarf_getscopes(unit, pc - bias, &scopes) <= 0) {
        std::free(scopes);
        return levels;
    }
    Dwarf_Die innermost = scopes[0];
    std::free(scopes);
    scopes = nullptr;
    const int scopeCount = dwarf_getscopes_die(&innermost, &scopes);
    for (int i = 0; i < scopeCount; ++i) {
        const int tag = dwarf_tag(&scopes[i]);
        if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
        levels.push_back(CallLevel{file, lineNumber, functionName(&scopes[i])});
        if (tag == DW_TAG_subprogram) break;
        Dwarf_Attribute attribute;
        Dwarf_Word callFile = 0, callLine = 0;
        if (files == nullptr || dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attribute), &callFile) != 0 ||
            dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attribute), &callLine) != 0) {
            file = nullptr;
        } else {
            file = dwarf_filesrc(files, callFile, nullptr, nullptr);
            lineNumber = static_cast<int>(callLine);
        }
        if (file == nullptr) break;  // the caller's place is unknown: so is the rest
    }
    std::free(scopes);
    return levels;
}

// The debug information of this process, read at the first failure:
// reading it is costly, and it stays for the rest of the run, with the
// levels of each pc once they are found, since later failures pass through
// most of the same code. Safe to share between threads.
class Reader {
public:
    static Reader& Get() {
        static Reader reader;
        return reader;
    }

    // levelsAt for pc; nothing without debug information.
    std::vector<CallLevel> At(std::uintptr_t pc) {
        std::lock_guard lock(mutex_);
        if (dwfl_ == nullptr) return {};
        auto [known, added] = levels_.try_emplace(pc);
        if (added) known->second = levelsAt(dwfl_, pc);
        return known->second;
    }

private:
    Reader() {
        static const Dwfl_Callbacks callbacks = {
            .find_elf = dwfl_linux_proc_find_elf,
            .find_debuginfo = noSeparateDebugInfo,
            .section_address = nullptr,
            .debuginfo_path = nullptr,
        };
        dwfl_ = dwfl_begin(&callbacks);
        if (dwfl_ == nullptr) return;
        if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
            dwfl_end(dwfl_);
            dwfl_ = nullptr;
        }
    }
    ~Reader() {
        if (dwfl_ != nullptr) dwfl_end(dwfl_);
    }

    std::mutex mutex_;
    Dwfl* dwfl_ = nullptr;
    std::unordered_map<std::uintptr_t, std::vector<CallLevel>> levels_;
};

_Unwind_Reason_Code addPC(_Unwind_Context* context, void* data) {
    int beforeInstruction = 0;
    std::uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    // A return address lies after its call; one less lies in the call.
    if (pc != 0 && beforeInstruction == 0) --pc;
    if (pc != 0) static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
    return _URC_NO_REASON;
}

}  // namespace

std::vector<CallLevel> CallLevels() {
    std::vector<std::uintptr_t> pcs;
    _Unwind_Backtrace(addPC, &pcs);
    std::vector<CallLevel> levels;
    for (const std::uintptr_t pc : pcs) {
        std::vector<CallLevel> at = Reader::Get().At(pc);
        if (at.empty()) at.push_back(CallLevel{});  // a level the trace cannot show
        levels.insert(levels.end(), std::make_move_iterator(at.begin()), std::make_move_iterator(at.end()));
    }
    return levels;
}

CallLevel LevelAt(std::uintptr_t pc) {
    std::vector<CallLevel> levels = Reader::Get().At(pc);
    return levels.empty() ? CallLevel{} : std::move(levels.front());
}

std::string Place(std::string_view file, unsigned line) {
    file = baseName(file);
    return fmt::format("{}:{}", file.empty() ? "???" : file, line == 0 ? 1 : line);
}

std::string_view UnqualifiedName(std::string_view name) {
    // Clones the compiler made: "f(int) [clone .constprop.0]".
    while (name.ends_with(']')) {
        const std::size_t clone = name.rfind(" [clone ");
        if (clone == std::string_view::npos) break;
        name = name.substr(0, clone);
    }
    // Qualifiers of a member function, then the parameters.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view qualifier : {" const", " volatile", " &&", " &", "&&", "&"}) {
            if (name.ends_with(qualifier)) {
                name.remove_suffix(qualifier.size());
                trimmed = true;
            }
        }
    }
    if (name.ends_with(')')) {
        if (const std::size_t open = openingOf(name, name.size() - 1, '(', ')'); open != std::string_view::npos) {
            name = name.substr(0, open);
        }
    }
    if (name.ends_with('>')) {
        if (const std::size_t open = openingOf(name, name.size() - 1, '<', '>'); open != std::string_view::npos) {
            name = name.substr(0, open);
        }
    }
    // The scope, or a return type before the name.
    const std::size_t scope = name.rfind("::");
    const std::size_t blank = name.rfind(' ');
    std::size_t start = 0;
    if (scope != std::string_view::npos) start = scope + 2;
    if (blank != std::string_view::npos && blank + 1 > start) start = blank + 1;
    return name.substr(start);
}

bool IsCaseName(std::string_view name) {
    for (const std::string_view prefix : {"Test", "Benchmark", "Example"}) {
        if (!name.starts_with(prefix)) continue;
        if (name.size() == prefix.size()) return true;
        const char next = name[prefix.size()];
        return next < 'a' || next > 'z';
    }
    return false;
}

CallTrace SelectTrace(std::span<const CallLevel> levels, std::string_view facility, const std::source_location& where,
                      std::span<const CallLevel> helpers) {
    std::size_t first = 0;
    while (first < levels.size() && inFolder(levels[first].File, facility)) ++first;
    std::size_t end = first;
    while (end < levels.size() && !levels[end].File.empty() && !inFolder(levels[end].File, facility)) {
        if (IsCaseName(UnqualifiedName(levels[end++].Function))) break;
    }
    const std::span<const CallLevel> shown = levels.subspan(first, end - first);
    if (shown.empty()) return CallTrace{{Place(where.file_name(), where.line())}, 0};

    CallTrace trace;
    for (const CallLevel& level : shown) {
        const bool checkLine = trace.Places.empty() && baseName(level.File) == baseName(where.file_name());
        trace.Places.push_back(checkLine ? Place(where.file_name(), where.line())
                                         : Place(level.File, static_cast<unsigned>(level.Line)));
    }
    trace.Decoration = shown.size() - 1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto isHelper = [&](const CallLevel& helper) { return sameFunction(helper, shown[i]); };
        if (std::none_of(helpers.begin(), helpers.end(), isHelper)) {
            trace.Decoration = i;
            break;
        }
    }
    return trace;
}

CallTrace TraceOf(const std::source_location& where, std::span<const std::uintptr_t> helperPCs) {
    std::vector<CallLevel> helpers;
    for (const std::uintptr_t pc : helperPCs) helpers.push_back(LevelAt(pc));
    const std::vector<CallLevel> levels = CallLevels();
    return SelectTrace(levels, facilityFolder(), where, helpers);
}

}  // namespace testkit::detail
