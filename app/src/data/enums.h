/*
 * Ties each enumerator to a text by position. StoredEnum<E>::names holds the texts in declaration
 * order, enumName indexes it with the enumerator's integer value, and enumFromName searches it and
 * casts the index it finds back to E. The StoredEnumeration concept limits both functions to types
 * that have such a list. Enumerators must therefore count up from 0 without gaps, and a new one
 * needs its text at the same position in the array.
 */
#pragma once
// The enumerations stored in the database, by name. The names are part of the file
// format: renaming a value breaks existing files.

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace ketravo {

enum class NoteSyncState
{
    localOnly,
    pendingPush,
    synced,
    conflict,
};

enum class TaskSyncState
{
    localOnly,
    pendingPush,
    synced,
    conflict,
};

enum class NotebookSyncState
{
    pendingPush,
    synced,
};

enum class TaskListSyncState
{
    pendingPush,
    synced,
};

enum class JobType
{
    pushNote,
    pullNotes,
    uploadAudio,
    processNote,
    pushTask,
    pullTasks,
    pushNotebook,
    pullNotebooks,
    pushTaskList,
    pullTaskLists,
};

enum class JobStatus
{
    pending,
    running,
    failed,
    done,
};

// The stored names of an enumeration, in the order of its values.
template <typename E> struct StoredEnum;

template <> struct StoredEnum<NoteSyncState>
{
    static constexpr std::string_view typeName = "NoteSyncState";
    static constexpr std::array<std::string_view, 4> names{"localOnly", "pendingPush", "synced",
                                                           "conflict"};
};

template <> struct StoredEnum<TaskSyncState>
{
    static constexpr std::string_view typeName = "TaskSyncState";
    static constexpr std::array<std::string_view, 4> names{"localOnly", "pendingPush", "synced",
                                                           "conflict"};
};

template <> struct StoredEnum<NotebookSyncState>
{
    static constexpr std::string_view typeName = "NotebookSyncState";
    static constexpr std::array<std::string_view, 2> names{"pendingPush", "synced"};
};

template <> struct StoredEnum<TaskListSyncState>
{
    static constexpr std::string_view typeName = "TaskListSyncState";
    static constexpr std::array<std::string_view, 2> names{"pendingPush", "synced"};
};

template <> struct StoredEnum<JobType>
{
    static constexpr std::string_view typeName = "JobType";
    // The count is written by hand. One larger than the list of texts still compiles and leaves
    // empty names at the end, so raise it together with adding the text.
    static constexpr std::array<std::string_view, 10> names{
        "pushNote",  "pullNotes",    "uploadAudio",   "processNote",  "pushTask",
        "pullTasks", "pushNotebook", "pullNotebooks", "pushTaskList", "pullTaskLists"};
};

template <> struct StoredEnum<JobStatus>
{
    static constexpr std::string_view typeName = "JobStatus";
    static constexpr std::array<std::string_view, 4> names{"pending", "running", "failed", "done"};
};

template <typename E>
concept StoredEnumeration = requires
{
    StoredEnum<E>::names;
};

template <StoredEnumeration E> QString enumName(E value)
{
    // The index is not checked, so value must be a declared enumerator: JobType::uploadAudio is 2
    // and picks names[2].
    const std::string_view name = StoredEnum<E>::names[static_cast<std::size_t>(value)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Compares exactly, including case. "failed" sits at index 2 of the JobStatus names and gives
// JobStatus::failed; an unknown text gives nullopt, leaving the reaction to the caller.
template <StoredEnumeration E> constexpr std::optional<E> enumFromName(std::string_view name)
{
    const auto& names = StoredEnum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

} // namespace ketravo
