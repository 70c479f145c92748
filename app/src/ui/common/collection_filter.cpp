/*
 * Holds the collections twice: in the given order for resolving the selection, and as sorted
 * options for the menu and the button. Selecting only stores an id, which the getters resolve
 * against the current collections. So select and setCollections may come in either order, and a
 * selection whose collection disappears takes effect again if that id returns.
 */
#include "ui/common/collection_filter.h"

#include <QVariantMap>
#include <algorithm>

namespace ketravo {

void CollectionFilter::setCollections(std::vector<FilterCollection> collections)
{
    _collections = std::move(collections);
    std::vector<CollectionOption> options;
    options.reserve(_collections.size());
    // Reads the member, because the parameter has already been moved from.
    for (const auto& collection : _collections) {
        options.push_back({collection.id, collection.name});
    }
    _options = sortedCollectionOptions(std::move(options));
}

void CollectionFilter::select(std::optional<QString> id)
{
    _selectedId = std::move(id);
}

const FilterCollection* CollectionFilter::_selected() const
{
    if (!_selectedId) {
        return nullptr;
    }
    const auto found = std::find_if(_collections.begin(), _collections.end(),
                                    [&](const auto& c) { return c.id == *_selectedId; });
    // The pointer leads into _collections, so it must not be kept across a call to setCollections.
    return found == _collections.end() ? nullptr : &*found;
}

std::optional<QString> CollectionFilter::selectedId() const
{
    const auto* selected = _selected();
    return selected ? std::optional(selected->id) : std::nullopt;
}

std::optional<QString> CollectionFilter::selectedName() const
{
    const auto* selected = _selected();
    return selected ? std::optional(selected->name) : std::nullopt;
}

std::optional<QString> CollectionFilter::selectedRemoteUid() const
{
    const auto* selected = _selected();
    // None means either no selection or a collection without a server uid; listFilter keeps those
    // two apart.
    return selected ? selected->remoteUid : std::nullopt;
}

std::optional<std::optional<QString>> CollectionFilter::listFilter() const
{
    const auto* selected = _selected();
    if (!selected) {
        return std::nullopt;
    }
    // The outer optional is set even when the uid is not: no selection gives an unset filter,
    // while a selected collection without a uid gives a filter that holds none.
    return std::optional<std::optional<QString>>(selected->remoteUid);
}

QVariantList CollectionFilter::menuEntries(const QString& createLabel) const
{
    // Indexed by the numeric value of the entry's kind, so this order must match the enum's.
    static const char* const kinds[] = {"create", "viewAll", "divider", "option"};
    QVariantList entries;
    for (const auto& entry : collectionMenuEntries(_options, selectedId(), true, createLabel)) {
        entries.append(QVariantMap{{QStringLiteral("kind"), kinds[int(entry.kind)]},
                                   {QStringLiteral("value"), entry.value},
                                   {QStringLiteral("text"), entry.text},
                                   {QStringLiteral("checked"), entry.checked}});
    }
    return entries;
}

QString CollectionFilter::buttonText() const
{
    return collectionButtonText(_options, selectedId(), true);
}

} // namespace ketravo
