/*
 * Computes what a collection selector shows and what a picked entry means, keeping no state:
 * callers pass the options and the selected id each time. Menu values make a round trip:
 * collectionMenuEntries gives each entry an option's id or a reserved value, and
 * collectionMenuChoice turns the picked value back into an action.
 */
#include "ui/common/collection_selector.h"

#include <algorithm>

namespace ketravo {

std::vector<CollectionOption> sortedCollectionOptions(std::vector<CollectionOption> options)
{
    // The stable sort keeps names that differ only in case in their given order: "work", "Home",
    // "Work" becomes "Home", "work", "Work".
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return options;
}

std::optional<CollectionOption>
selectedCollectionOption(const std::vector<CollectionOption>& options,
                         const std::optional<QString>& selectedId)
{
    if (!selectedId) {
        return std::nullopt;
    }
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const auto& option) { return option.id == *selectedId; });
    if (found == options.end()) {
        return std::nullopt;
    }
    return *found;
}

QString collectionButtonText(const std::vector<CollectionOption>& options,
                             const std::optional<QString>& selectedId, bool allEntriesMode)
{
    // An id that matches no option reads like no selection, so the button shows the general text
    // instead of an outdated name.
    if (const auto selected = selectedCollectionOption(options, selectedId)) {
        return selected->name;
    }
    return allEntriesMode ? QStringLiteral("View all") : QStringLiteral("…");
}

QString collectionButtonTooltip(bool allEntriesMode)
{
    return allEntriesMode ? QStringLiteral("Filter") : QStringLiteral("Move");
}

std::vector<CollectionMenuEntry> collectionMenuEntries(const std::vector<CollectionOption>& options,
                                                       const std::optional<QString>& selectedId,
                                                       bool allEntriesMode,
                                                       const QString& createLabel)
{
    using Kind = CollectionMenuEntry::Kind;
    // Resolved against the options before the menu is built, so an id that no longer exists checks
    // "View all" instead of leaving the menu without a checked entry.
    const auto selected = selectedCollectionOption(options, selectedId);
    std::vector<CollectionMenuEntry> entries;
    entries.push_back({Kind::create, QString::fromLatin1(collectionCreateValue), createLabel});
    if (allEntriesMode) {
        entries.push_back({Kind::viewAll, QString::fromLatin1(collectionViewAllValue),
                           QStringLiteral("View all"), !selected});
    }
    // The divider only separates the fixed entries from options, so an empty list gets none. In
    // all-entries mode, two options make five entries: create, view all, divider and the two
    // options.
    if (!options.empty()) {
        entries.push_back({Kind::divider, {}, {}});
    }
    for (const auto& option : options) {
        entries.push_back(
            {Kind::option, option.id, option.name, selected && selected->id == option.id});
    }
    return entries;
}

CollectionChoice collectionMenuChoice(const QString& value)
{
    // The reserved values are tested before anything is taken as an id, so an option's id must
    // never equal one of them.
    if (value == QLatin1StringView(collectionCreateValue)) {
        return {CollectionChoice::Kind::create, std::nullopt};
    }
    if (value == QLatin1StringView(collectionViewAllValue)) {
        // Selecting without an id is how the filter is cleared.
        return {CollectionChoice::Kind::select, std::nullopt};
    }
    return {CollectionChoice::Kind::select, value};
}

} // namespace ketravo
