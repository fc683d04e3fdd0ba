#pragma once

#include <QString>

// One `option` of a grade page: the opaque day key and the date text.
struct DayOption {
    QString value;
    QString text;
    bool has_value = true;  // an option without a value attribute cannot be fetched
};
