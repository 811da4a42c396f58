# Writes page objects as a user's Python tools write them (WrittenMessages.h): json.dumps with
# ensure_ascii on and off, without an indent and with one of 2, repr and pprint of the dict, and
# repr of its items with their texts as bytes. Each line of standard input is one batch,
# {"objects": [{"value": value, "members": [[name, value], ...]}, ...]}, and each answer is one
# line: every object written each way as [text, members, departure], each member as that way
# writes it, and True after them where the way breaks texts in pieces.
import json
import pprint
import sys


def as_bytes(value):
    """The value with every text as bytes, as a client library hands them over."""
    if isinstance(value, str):
        return value.encode()
    if isinstance(value, dict):
        return {name: as_bytes(item) for name, item in value.items()}
    if isinstance(value, list):
        return [as_bytes(item) for item in value]
    return value


def ways(value, members):
    written = []
    for indent in (None, 2):
        for ascii_only in (True, False):
            def dumps(item):
                return json.dumps(item, ensure_ascii=ascii_only)
            text = json.dumps(value, ensure_ascii=ascii_only, indent=indent)
            written.append([text, [dumps(name) + ': ' + dumps(item) for name, item in members], ''])
    written.append([repr(value), [repr(name) + ': ' + repr(item) for name, item in members], ''])
    # pprint breaks what is long over lines, a long text in pieces one under another: the members
    # that stay on one line.
    printed = pprint.pformat(value)
    on_one_line = [repr(name) + ': ' + repr(item) for name, item in members]
    written.append([printed, [member for member in on_one_line if member in printed], '', True])
    # The items as tuples, the texts as bytes; a member further in is written as before.
    items = list(as_bytes(value).items())
    written.append([repr(items), [
        repr((name, as_bytes(item))) if value.get(name) == item
        else repr(name) + ': ' + repr(as_bytes(item)) for name, item in members], ''])
    return written


for line in sys.stdin:
    batch = json.loads(line)
    answer = {'objects': [ways(item['value'], item['members']) for item in batch['objects']]}
    sys.stdout.write(json.dumps(answer) + '\n')
    sys.stdout.flush()
