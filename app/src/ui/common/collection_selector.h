#pragma once
// What the collection selector button (notebooks, task lists) shows: its label, its
// tooltip and the entries of its menu. The menu's two fixed entries carry reserved
// values so that a choice can be told from an option's id.

#include <QString>
#include <optional>
#include <vector>

namespace ketravo {

// One notebook or task list as the selector shows it.
struct CollectionOption
{
    QString id;
    QString name;

    friend bool operator==(const CollectionOption&, const CollectionOption&) = default;
};

inline constexpr auto collectionCreateValue = "__create__";
inline constexpr auto collectionViewAllValue = "__view_all__";

struct CollectionMenuEntry
{
    enum class Kind
    {
        create,
        viewAll,
        divider,
        option,
    };

    Kind kind;
    // The reserved value of a fixed entry, or the option's id; empty for the divider.
    QString value;
    QString text;
    bool checked = false;

    friend bool operator==(const CollectionMenuEntry&, const CollectionMenuEntry&) = default;
};

// The options sorted by name without regard to case.
std::vector<CollectionOption> sortedCollectionOptions(std::vector<CollectionOption> options);

// The option whose id is `selectedId`; none when nothing is selected or it is gone.
std::optional<CollectionOption>
selectedCollectionOption(const std::vector<CollectionOption>& options,
                         const std::optional<QString>& selectedId);

// The selected option's name; with nothing selected "View all" in all-entries mode, "…"
// otherwise.
QString collectionButtonText(const std::vector<CollectionOption>& options,
                             const std::optional<QString>& selectedId, bool allEntriesMode);

// "Filter" in all-entries mode, "Move" otherwise.
QString collectionButtonTooltip(bool allEntriesMode);

// The create entry; "View all" in all-entries mode (checked when nothing is selected); a
// divider when there are options; then one entry per option, the selected one checked.
std::vector<CollectionMenuEntry> collectionMenuEntries(const std::vector<CollectionOption>& options,
                                                       const std::optional<QString>& selectedId,
                                                       bool allEntriesMode,
                                                       const QString& createLabel);

// What a chosen menu value means.
struct CollectionChoice
{
    enum class Kind
    {
        create,
        select,
    };

    Kind kind;
    // The chosen option's id; none for "View all".
    std::optional<QString> id;

    friend bool operator==(const CollectionChoice&, const CollectionChoice&) = default;
};

CollectionChoice collectionMenuChoice(const QString& value);

} // namespace ketravo
