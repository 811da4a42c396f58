# Writes page objects as a user's Python tools write them (WrittenMessages.h): json.dumps with
# ensure_ascii on and off, without an indent and with one of 2, and repr of the dict. Each line of
# standard input is one batch, {"objects": [{"value": value, "members": [[name, value], ...]}, ...]},
# and each answer is one line: every object written each way as [text, members, departure], each
# member as that way writes it.
import json
import sys


def ways(value, members):
    written = []
    for indent in (None, 2):
        for ascii_only in (True, False):
            def dumps(item):
                return json.dumps(item, ensure_ascii=ascii_only)
            text = json.dumps(value, ensure_ascii=ascii_only, indent=indent)
            written.append([text, [dumps(name) + ': ' + dumps(item) for name, item in members], ''])
    written.append([repr(value), [repr(name) + ': ' + repr(item) for name, item in members], ''])
    return written


for line in sys.stdin:
    batch = json.loads(line)
    answer = {'objects': [ways(item['value'], item['members']) for item in batch['objects']]}
    sys.stdout.write(json.dumps(answer) + '\n')
    sys.stdout.flush()
