// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.hpp"

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace zantiv {
namespace {

// What the user had for each variable the program set; nullopt when it was unset. Written
// before threads start, read afterwards (see set_own_variable).
std::map<std::string, std::optional<QByteArray>>& users_values() {
    static std::map<std::string, std::optional<QByteArray>> values;
    return values;
}

} // namespace

void set_own_variable(const char* name, const QByteArray& value) {
    auto& values = users_values();
    if (values.find(name) == values.end()) {
        values[name] =
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    qputenv(name, value);
}

QProcessEnvironment user_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : users_values()) {
        const QString key = QString::fromStdString(name);
        if (value) {
            environment.insert(key, QString::fromLocal8Bit(*value));
        } else {
            environment.remove(key);
        }
    }
    return environment;
}

} // namespace zantiv
