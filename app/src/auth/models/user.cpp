/*
 * Reads the account and its tenant from JSON, User::fromJson handing the nested object to
 * Tenant::fromJson, and supplies their text forms and the tenant's hash.
 */
#include "auth/models/user.h"

#include "api/record_fields.h"

#include <QHashFunctions>

namespace ketravo {

Tenant Tenant::fromJson(const Json& json)
{
    return {fields::scalarText(json, {"uuid", "id"}), fields::text(json, "name"),
            fields::optionalText(json, "slug")};
}

QString Tenant::toString() const
{
    return QStringLiteral("Tenant(%1, %2)").arg(id, name);
}

// Must cover nothing that operator== ignores, since equal tenants need equal hashes. Hashing
// has_value() as well separates a missing slug from an empty one, which operator== also tells
// apart.
size_t qHash(const Tenant& tenant, size_t seed)
{
    return qHashMulti(seed, tenant.id, tenant.name, tenant.slug.value_or(QString()),
                      tenant.slug.has_value());
}

User User::fromJson(const Json& json)
{
    User user;
    user.id = fields::scalarText(json, {"uuid", "id"});
    user.email = fields::text(json, "email");
    user.name = fields::optionalText(json, "name");
    if (const Json* tenant = fields::objectOf(json, "tenant")) {
        user.tenant = Tenant::fromJson(*tenant);
    }
    return user;
}

QString User::displayName() const
{
    // An empty name counts as no name, so the e-mail is shown instead.
    return name && !name->isEmpty() ? *name : email;
}

QString User::toString() const
{
    return QStringLiteral("User(%1, %2, tenant: %3)")
        .arg(id, email, tenant ? tenant->id : QStringLiteral("null"));
}

} // namespace ketravo
