"""The fields of mlp-map's JSON document, each checked to be of its kind, an error naming
it otherwise."""

import json

from mlp_report.formatting import short
from mlp_report.model import InputError

NUMBER = (int, float)


def json_field(name, obj, key, where, kinds, nullable=False):
    """obj[key], checked to be of one of kinds; raise InputError naming the field."""
    path = f"{where}.{key}" if where else key
    if not isinstance(obj, dict) or key not in obj:
        raise InputError(f"{name}: field '{path}' missing")
    value = obj[key]
    if value is None and nullable:
        return None
    if not of_kind(value, kinds):
        raise InputError(f"{name}: field '{path}' is {short(json.dumps(value))}, "
                         f"expected {expected(kinds)}{' or null' if nullable else ''}")
    return value


def of_kind(value, kinds):
    """Whether the value is of one of kinds, true and false being no numbers."""
    number = kinds in (int, float, (int, float))
    return isinstance(value, kinds) and not (number and isinstance(value, bool))


def expected(kinds):
    return {str: "text", int: "a whole number", bool: "true or false", list: "a list",
            dict: "an object"}.get(kinds, "a number")


def json_list(name, obj, field, where, kind):
    """obj[field], checked to be a list of values of kind."""
    values = json_field(name, obj, field, where, list)
    for n, value in enumerate(values):
        if not of_kind(value, kind):
            raise InputError(f"{name}: field '{where}.{field}[{n}]' is "
                             f"{short(json.dumps(value))}, expected {expected(kind)}")
    return values
