#pragma once
// The notebook or task-list filter of a list: the collections as the selector shows them
// (sorted by name without regard to case), the selected one, and what that means for the
// list. A selection whose collection disappears yields no selection.

#include "ui/common/collection_selector.h"

#include <QVariantList>
#include <optional>
#include <vector>

namespace ketravo {

struct FilterCollection
{
    QString id;
    std::optional<QString> remoteUid;
    QString name;
};

class CollectionFilter
{
public:
    void setCollections(std::vector<FilterCollection> collections);
    // Selects by id; none (or an unknown id) shows every entry.
    void select(std::optional<QString> id);

    std::optional<QString> selectedId() const;
    std::optional<QString> selectedName() const;
    std::optional<QString> selectedRemoteUid() const;
    // For the list models: unset when nothing is selected, else the server uid (none while the
    // collection has none yet).
    std::optional<std::optional<QString>> listFilter() const;

    const std::vector<CollectionOption>& options() const { return _options; }
    // The selector's menu for QML: maps of kind ("create", "viewAll", "divider", "option"),
    // value, text and checked.
    QVariantList menuEntries(const QString& createLabel) const;
    QString buttonText() const;

private:
    const FilterCollection* _selected() const;

    std::vector<FilterCollection> _collections;
    std::vector<CollectionOption> _options;
    std::optional<QString> _selectedId;
};

} // namespace ketravo
