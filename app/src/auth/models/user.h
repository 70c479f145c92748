#pragma once
// The signed-in account and the tenant it belongs to, as the server describes
// them. Identifiers arrive as texts or numbers and are kept as text.
//   User    id (`uuid`, else `id`), email, optional name, optional tenant
//   Tenant  id (`uuid`, else `id`), name, optional slug
// A member of the wrong JSON type throws AuthRecordError; a `tenant` that is
// not an object counts as none.

#include "api/response_body.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ketravo {

struct Tenant
{
    QString id;
    QString name;
    std::optional<QString> slug;

    static Tenant fromJson(const Json& json);

    bool operator==(const Tenant&) const = default;
    QString toString() const;
};

size_t qHash(const Tenant& tenant, size_t seed = 0);

struct User
{
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<Tenant> tenant;

    static User fromJson(const Json& json);

    // The name when there is one, otherwise the e-mail address.
    QString displayName() const;
    QString toString() const;
};

} // namespace ketravo
