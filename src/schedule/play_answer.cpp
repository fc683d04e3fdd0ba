#include "schedule/play_answer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

std::optional<QString> play_url_from_answer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue url = document.object().value(QLatin1String("info"))[QLatin1String("playurl")];
    if (!url.isString()) return std::nullopt;
    return url.toString();
}
