"""read_lockfile and write_lockfile: the schema, the canonical forms, the problem texts and the file handling."""
import errno
import json
import os
import random
import resource
import shutil
import signal
import stat
import tempfile
import time
from pathlib import Path

import pytest

from redidod_izir import read_lockfile, write_lockfile
from child_process import as_user, fill, in_mount_namespace, run_in_child

SUITE = Path(__file__).resolve().parents[1].parent / "shared/data/json-test-suite"

EXAMPLE_COMPACT = (
    '{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{"network":{"outbound":["d"]},'
    '"filesystem":null,"subprocess":false},"audit_score":0.5,"dependencies":{"b":"v"}}}}'
)
EXAMPLE_PRETTY = """{
  "lockfileVersion": 1,
  "skills": {
    "a": {
      "resolved": "r",
      "integrity": "i",
      "permissions": {
        "network": {
          "outbound": [
            "d"
          ]
        },
        "filesystem": null,
        "subprocess": false
      },
      "audit_score": 0.5,
      "dependencies": {
        "b": "v"
      }
    }
  }
}
"""
NULL_PERMS = '{"network":null,"filesystem":null,"subprocess":null}'


def os_message(code):
    return f"{os.strerror(code)} (os error {code})"


def compact_entry(perms=NULL_PERMS, score="null", deps="{}", resolved="r", integrity="i"):
    return (f'"resolved":"{resolved}","integrity":"{integrity}","permissions":{perms},'
            f'"audit_score":{score},"dependencies":{deps}')


def with_entry(entry):
    """A minimal lockfile text holding one skill "a" given as JSON text."""
    return '{"lockfileVersion":1,"skills":{"a":' + entry + "}}"


@pytest.fixture
def put(tmp_path):
    """Writes text (str as UTF-8, or bytes) to a file and returns its path as str."""
    def put(content, name="skills.lock"):
        path = tmp_path / name
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return str(path)
    return put


def read_text(put, text):
    return read_lockfile(put(text))


def only_arg(excinfo):
    """The message of an exception raised with exactly one argument and no errno."""
    exc = excinfo.value
    assert len(exc.args) == 1
    if isinstance(exc, OSError):
        assert exc.errno is None and exc.strerror is None and exc.filename is None
    return exc.args[0]


# --- the schema and the compact form -------------------------------------------------------------------------

ACCEPTED = [
    ('{"lockfileVersion": 1, "skills": {}}', '{"lockfileVersion":1,"skills":{}}'),
    ('[1, {}]', '{"lockfileVersion":1,"skills":{}}'),
    (' \t\r\n{"skills":{},"lockfileVersion":4294967295}\n ', '{"lockfileVersion":4294967295,"skills":{}}'),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{}}'), with_entry("{" + compact_entry() + "}")),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{"network":{}}}'),
     with_entry("{" + compact_entry(perms='{"network":{"outbound":null},"filesystem":null,"subprocess":null}') + "}")),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{"filesystem":{"read":[],"write":["a","a"]},"subprocess":true}}'),
     with_entry("{" + compact_entry(perms='{"network":null,"filesystem":{"read":[],"write":["a","a"]},"subprocess":true}') + "}")),
    (with_entry('["r","i",{},null]'), with_entry("{" + compact_entry() + "}")),
    (with_entry('["r","i",[null,[[],null],false],2,{"x":"1"}]'),
     with_entry("{" + compact_entry(perms='{"network":null,"filesystem":{"read":[],"write":null},"subprocess":false}',
                                    score="2.0", deps='{"x":"1"}') + "}")),
    # unknown members anywhere, nested deeply, are dropped
    ('{"z":[[[[{"a":[1,{"b":[]}]}]]]],"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","x":{"y":[null]},'
     '"permissions":{"q":[[1]],"network":{"outbound":["d"],"extra":{}}}}}}',
     with_entry("{" + compact_entry(perms='{"network":{"outbound":["d"]},"filesystem":null,"subprocess":null}') + "}")),
    # field names match after their escapes are decoded, and exactly
    (with_entry(r'{"\u0072esolved":"r","integrity":"i","permissions":{},"Resolved":"x"}'), with_entry("{" + compact_entry() + "}")),
    # escapes decode; the string rule writes the plain characters back, control bytes as \u00xx
    (with_entry(r'{"resolved":"\u00e9\/\"\\\b\f\n\r\t\u001f\u0000\ud83d\ude00","integrity":"\u007f","permissions":{}}'),
     with_entry("{" + compact_entry(resolved='é/\\"\\\\\\b\\f\\n\\r\\t\\u001f\\u0000😀', integrity="\x7f") + "}")),
]


@pytest.mark.parametrize("text, expected", ACCEPTED)
def test_accepted_texts_come_back_in_compact_form(put, text, expected):
    assert read_text(put, text) == expected


def test_skills_sorted_by_bytes_and_later_duplicates_win(put):
    entry = '{"resolved":"%s","integrity":"","permissions":{}}'
    text = ('{"lockfileVersion":1,"skills":{"b":%s,"a":%s,"B":%s,"ab":%s,"\u00e9":%s,"a":%s}}'
            % tuple(entry % n for n in ("b", "a1", "B", "ab", "e", "a2")))
    result = json.loads(read_text(put, text))
    assert list(result["skills"]) == ["B", "a", "ab", "b", "é"]
    assert result["skills"]["a"]["resolved"] == "a2"


def test_dependencies_later_duplicates_win(put):
    text = with_entry('{"resolved":"r","integrity":"i","permissions":{},"dependencies":{"x":"1","y":"2","x":"3"}}')
    assert json.loads(read_text(put, text))["skills"]["a"]["dependencies"] == {"x": "3", "y": "2"}


def test_member_order_does_not_matter(put):
    a = ('{"lockfileVersion":2,"skills":{"s":{"resolved":"r","integrity":"i","audit_score":0.25,'
         '"permissions":{"subprocess":false,"network":{"outbound":["x"]}}}}}')
    b = ('{"skills":{"s":{"permissions":{"network":{"outbound":["x"]},"subprocess":false},"audit_score":0.25,'
         '"integrity":"i","resolved":"r"}},"lockfileVersion":2}')
    assert read_text(put, a) == read_text(put, b)


PROBLEMS = [
    ("", "EOF while parsing a value at line 1 column 0"),
    ("{}", "missing field `lockfileVersion` at line 1 column 2"),
    ('{"skills": {}}', "missing field `lockfileVersion` at line 1 column 14"),
    ('{"lockfileVersion": 1}', "missing field `skills` at line 1 column 22"),
    (with_entry("{}"), "missing field `resolved` at line 1 column 37"),
    (with_entry('{"Resolved":"r","integrity":"i","permissions":{}}'), "missing field `resolved` at line 1 column 84"),
    (with_entry('{"resolved":"r","integrity":"i","permissions":null}'),
     "invalid type: null, expected struct Permissions at line 1 column 85"),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{},"dependencies":null}'),
     "invalid type: null, expected a map at line 1 column 103"),
    ('{"lockfileVersion": -1, "skills": {}}', "invalid value: integer `-1`, expected u32 at line 1 column 22"),
    ('{"lockfileVersion": 1.0, "skills": {}}', "invalid type: floating point `1.0`, expected u32 at line 1 column 23"),
    ('{"lockfileVersion": 4294967296, "skills": {}}',
     "invalid value: integer `4294967296`, expected u32 at line 1 column 30"),
    ('{"lockfileVersion": 1e400, "skills": {}}', "number out of range at line 1 column 25"),
    ('{"lockfileVersion": "7", "skills": {}}', 'invalid type: string "7", expected u32 at line 1 column 23'),
    ('{"lockfileVersion": 1, "skills": {}, "skills": {}}', "duplicate field `skills` at line 1 column 45"),
    ("[1]", "invalid length 1, expected struct Lockfile with 2 elements at line 1 column 3"),
    ("[1, {}, 3]", "trailing characters at line 1 column 9"),
    ("[1, {},]", "trailing comma at line 1 column 8"),
    (with_entry('["r","i",{}]'), "invalid length 3, expected struct LockEntry with 5 elements at line 1 column 47"),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{"subprocess":"yes"}}'),
     'invalid type: string "yes", expected a boolean at line 1 column 100'),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{"network":{"outbound":[1]}}}'),
     "invalid type: integer `1`, expected a string at line 1 column 106"),
    (with_entry('{"resolved":"r","integrity":"i","permissions":{},"audit_score":true}'),
     "invalid type: boolean `true`, expected f64 at line 1 column 102"),
    ("\ufeff{}", "expected value at line 1 column 1"),
    ('{"lockfileVersion": 1, "skills": {}} {}', "trailing characters at line 1 column 38"),
    ('{\n  "lockfileVersion": 1,\n  "skills": {\n    "a": nul\n  }\n}', "expected ident at line 5 column 0"),
    ('{"lockfileVersion": 1, "skills": {}, "x": [1, 2,]}', "expected value at line 1 column 49"),
    ('{"lockfileVersion": 1, "skills": {"a": "\\ud800"}}', "unexpected end of hex escape at line 1 column 47"),
    ('{"lockfileVersion": 1, "skills": {"\\ud800\\u0041": {}}}', "lone leading surrogate in hex escape at line 1 column 47"),
    ('{"lockfileVersion": 1, "skills": {"a\tb": {}}}',
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 37"),
    ('{"lockfileVersion": 1, "skills": {}, "x": "\\x"}', "invalid escape at line 1 column 45"),
    ('{"lockfileVersion": 1, "skills": {}, "x": "\\u00', "EOF while parsing a string at line 1 column 47"),
    ('{"lockfileVersion": 1, "skills": {}, "x": 01}', "invalid number at line 1 column 44"),
    ('{"lockfileVersion": 1, "skills": {}, "x": {1: 2}}', "key must be a string at line 1 column 44"),
    ('{"lockfileVersion": 1, "skills": {}, "x": {"a" 2}}', "expected `:` at line 1 column 48"),
    ('{"lockfileVersion": 1, "skills": {}, "x": [1 2]}', "expected `,` or `]` at line 1 column 46"),
    ('{"lockfileVersion": 1, "skills": {} "x": 1}', "expected `,` or `}` at line 1 column 37"),
    ('{"lockfileVersion": 1, "skills": {}, "x": [', "EOF while parsing a list at line 1 column 43"),
    ('{"lockfileVersion": 1, "skills": {}', "EOF while parsing an object at line 1 column 35"),
]


@pytest.mark.parametrize("text, message", PROBLEMS)
def test_problems_are_reported_with_their_position(put, text, message):
    assert_both_refuse(put, text, message)


# A repeated field: the text up to the end of the second name, for each record. The problem is placed where
# that name ends, before the blanks, line breaks and colon that follow.
REPEATED_FIELDS = [
    pytest.param('{"lockfileVersion": 1, "skills": {}, "skills"', "skills", id="Lockfile"),
    pytest.param('{\r\n  "lockfileVersion": 1,\r\n  "skills": {},\r\n  "lockfileVersion"', "lockfileVersion",
                 id="Lockfile-on-line-4"),
    pytest.param(with_entry('{"resolved":"r","integrity":"i","integrity"')[:-2], "integrity", id="LockEntry"),
    pytest.param(with_entry('{"resolved":"r","integrity":"i","permissions":{},"audit_score":1,"\u0061udit_score"')[:-2],
                 "audit_score", id="LockEntry-escaped-name"),
    pytest.param(with_entry('["r","i",{"subprocess":null,"network":null,"subprocess"')[:-2], "subprocess",
                 id="Permissions"),
    pytest.param(with_entry('["r","i",{"network":{"outbound":null,"outbound"')[:-2], "outbound",
                 id="NetworkPermissions"),
    pytest.param(with_entry('["r","i",{"filesystem":{"write":[],"read":[],"write"')[:-2], "write",
                 id="FilesystemPermissions"),
]


@pytest.mark.parametrize("head, field", REPEATED_FIELDS)
@pytest.mark.parametrize("tail", ["\n\n   : {}}", "\r\n: 1}", " \t: 1}", ": 1}", "}", ""])
def test_repeated_field_is_placed_where_its_second_name_ends(put, head, field, tail):
    line = head.count("\n") + 1
    column = len(head) - (head.rfind("\n") + 1)
    assert_both_refuse(put, head + tail, f"duplicate field `{field}` at line {line} column {column}")


def test_repeated_field_example_with_blank_lines(put):
    text = '{"lockfileVersion": 1, "skills": {}, "skills"\n\n   : {}}'
    assert_both_refuse(put, text, "duplicate field `skills` at line 1 column 45")


def assert_both_refuse(put, text, message):
    """read_lockfile raises the problem as OSError, write_lockfile as ValueError, with the same one message."""
    with pytest.raises(OSError) as read_error:
        read_text(put, text)
    assert only_arg(read_error) == message
    with pytest.raises(ValueError) as write_error:
        write_lockfile(put("old", name="target"), text)
    assert only_arg(write_error) == message


# --- integers beyond 64 bits --------------------------------------------------------------------------------
#
# An integer literal is an integer however many digits it has: where a found value is named, it is named by its
# digits as written; where a number is accepted it is read as a double.

HUGE = "18446744073709551616"  # 2**64
HUGE_NEGATIVE = "-9223372036854775809"  # one below the 64-bit range
VERY_HUGE = "9" * 400  # beyond the range of a double too


def column_after(text, literal):
    """The column of the last byte of the first `literal` in a one-line text."""
    return text.index(literal) + len(literal)


def entry_with(**fields):
    base = {"resolved": '"r"', "integrity": '"i"', "permissions": "{}"}
    base.update(fields)
    return with_entry("{" + ",".join(f'"{k}":{v}' for k, v in base.items()) + "}")


BIG_INTEGER_PROBLEMS = [
    ('{"lockfileVersion":%s,"skills":{}}', "invalid value: integer `%s`, expected u32"),
    ('[%s,{}]', "invalid value: integer `%s`, expected u32"),
    ('{"lockfileVersion":1,"skills":%s}', "invalid type: integer `%s`, expected a map"),
    ("%s", "invalid type: integer `%s`, expected struct Lockfile"),
    ('{"lockfileVersion":1,"skills":{"a":%s}}', "invalid type: integer `%s`, expected struct LockEntry"),
    (entry_with(resolved="%s"), "invalid type: integer `%s`, expected a string"),
    (entry_with(permissions="%s"), "invalid type: integer `%s`, expected struct Permissions"),
    (entry_with(permissions='{"network":%s}'), "invalid type: integer `%s`, expected struct NetworkPermissions"),
    (entry_with(permissions='{"network":{"outbound":%s}}'), "invalid type: integer `%s`, expected a sequence"),
    (entry_with(permissions='{"filesystem":{"read":["x",%s]}}'), "invalid type: integer `%s`, expected a string"),
    (entry_with(permissions='{"subprocess":%s}'), "invalid type: integer `%s`, expected a boolean"),
    (entry_with(dependencies='{"d":%s}'), "invalid type: integer `%s`, expected a string"),
]


@pytest.mark.parametrize("number", [HUGE, "-" + HUGE, HUGE_NEGATIVE, VERY_HUGE, "-" + VERY_HUGE])
@pytest.mark.parametrize("template, problem", BIG_INTEGER_PROBLEMS)
def test_integers_beyond_64_bits_are_named_by_their_digits(put, template, problem, number):
    text = template % number
    assert_both_refuse(put, text, f"{problem % number} at line 1 column {column_after(text, number)}")


@pytest.mark.parametrize("given, written", [
    (HUGE, "1.8446744073709552e+19"), ("-" + HUGE, "-1.8446744073709552e+19"),
    (HUGE_NEGATIVE, "-9.223372036854776e+18"), ("1" + "0" * 300, "1e+300"),
])
def test_integers_beyond_64_bits_as_audit_scores_are_doubles(put, tmp_path, given, written):
    text = entry_with(audit_score=given)
    expected = with_entry("{" + compact_entry(score=written) + "}")
    assert read_text(put, text) == expected
    target = str(tmp_path / "written.lock")
    write_lockfile(target, text)
    assert read_lockfile(target) == expected


def test_integers_beyond_the_double_range_as_audit_scores_are_out_of_range(put):
    for number in (VERY_HUGE, "-" + VERY_HUGE):
        text = entry_with(audit_score=number)
        assert_both_refuse(put, text, f"number out of range at line 1 column {column_after(text, number)}")


def test_integers_beyond_64_bits_in_unknown_members_are_skipped(put):
    text = '{"lockfileVersion":1,"x":[%s,-%s,{"y":%s}],"skills":{}}' % (HUGE, VERY_HUGE, VERY_HUGE)
    assert read_text(put, text) == '{"lockfileVersion":1,"skills":{}}'


# --- the number rule -----------------------------------------------------------------------------------------

NUMBERS = [
    ("0.95", "0.95"), ("1", "1.0"), ("100", "100.0"), ("0.00001", "0.00001"), ("0.000001", "1e-6"),
    ("1e15", "1000000000000000.0"), ("1e16", "1e+16"), ("0.00000025", "2.5e-7"), ("-12.5", "-12.5"),
    ("0", "0.0"), ("-0", "-0.0"), ("-0.0", "-0.0"), ("1E2", "100.0"), ("0.1e1", "1.0"),
    ("123456789012345678901234567890", "1.2345678901234568e+29"), ("18446744073709551615", "1.8446744073709552e+19"),
    ("-9223372036854775808", "-9.223372036854776e+18"), ("5e-324", "5e-324"), ("1e-400", "0.0"),
    ("1.7976931348623157e308", "1.7976931348623157e+308"), ("0.1", "0.1"), ("3.0000000000000004", "3.0000000000000004"),
]


@pytest.mark.parametrize("given, written", NUMBERS)
def test_audit_score_number_rule(put, given, written):
    text = with_entry('{"resolved":"r","integrity":"i","permissions":{},"audit_score":%s}' % given)
    assert read_text(put, text) == with_entry("{" + compact_entry(score=written) + "}")
    assert float(written) == float(given)  # the written form reads back to the same value


def test_audit_score_left_out_or_null_is_null(put):
    for score in ("", ',"audit_score":null'):
        text = with_entry('{"resolved":"r","integrity":"i","permissions":{}%s}' % score)
        assert json.loads(read_text(put, text))["skills"]["a"]["audit_score"] is None


# --- writing -------------------------------------------------------------------------------------------------

def test_write_uses_the_indented_layout_and_reads_back(tmp_path):
    path = str(tmp_path / "skills.lock")
    write_lockfile(path, EXAMPLE_COMPACT)
    assert Path(path).read_text() == EXAMPLE_PRETTY
    assert len(EXAMPLE_PRETTY.splitlines()) == 22
    assert read_lockfile(path) == EXAMPLE_COMPACT
    write_lockfile(path, read_lockfile(path))
    assert Path(path).read_text() == EXAMPLE_PRETTY


def test_write_without_skills_and_field_order(tmp_path):
    path = tmp_path / "skills.lock"
    write_lockfile(str(path), '{"skills": {}, "lockfileVersion": 7}')
    assert path.read_bytes() == b'{\n  "lockfileVersion": 7,\n  "skills": {}\n}\n'


def test_write_drops_unknown_members_and_fills_nulls(tmp_path):
    path = tmp_path / "skills.lock"
    write_lockfile(str(path), with_entry('{"resolved":"r","integrity":"i","permissions":{"filesystem":{"read":[]}},'
                                         '"audit_score":1,"extra":[1,2,3]}'))
    text = path.read_text()
    assert '"extra"' not in text
    assert '"audit_score": 1.0,' in text
    assert '"filesystem": {\n          "read": [],\n          "write": null\n        },' in text
    assert '"dependencies": {}\n' in text
    assert json.loads(text)["skills"]["a"]["permissions"] == {
        "network": None, "filesystem": {"read": [], "write": None}, "subprocess": None}


def test_write_replaces_a_longer_file_completely(tmp_path):
    path = tmp_path / "skills.lock"
    path.write_text("x" * 100000)
    write_lockfile(str(path), '{"lockfileVersion": 1, "skills": {}}')
    assert path.read_text() == '{\n  "lockfileVersion": 1,\n  "skills": {}\n}\n'


def test_keyword_arguments_and_str_subclasses(tmp_path):
    class Text(str):
        pass

    path = Text(tmp_path / "skills.lock")
    write_lockfile(json_content=Text(EXAMPLE_COMPACT), path=path)
    assert read_lockfile(path=path) == EXAMPLE_COMPACT


@pytest.mark.parametrize("call", [
    lambda p: read_lockfile(1),
    lambda p: read_lockfile(Path(p)),
    lambda p: read_lockfile(p.encode()),
    lambda p: write_lockfile(Path(p), "{}"),
    lambda p: write_lockfile(p, b"{}"),
    lambda p: write_lockfile(1, "not json"),
])
def test_non_str_arguments_are_type_errors(tmp_path, call):
    path = str(tmp_path / "skills.lock")
    with pytest.raises(TypeError):
        call(path)
    assert os.listdir(tmp_path) == []


# --- read failures -------------------------------------------------------------------------------------------

def test_read_failures(tmp_path, put):
    cases = [
        (str(tmp_path / "missing.lock"), os_message(2)),
        (str(tmp_path), os_message(21)),
        (str(tmp_path / "a\0b"), "file name contained an unexpected NUL byte"),
        (put(b'{"lockfileVersion": 1, "skills": {"caf\xe9": {}}}', "latin1"), "stream did not contain valid UTF-8"),
        (put(b'{"lockfileVersion": 1, "skills": {}, "x": "\xed\xa0\x80"}', "surrogate"),
         "stream did not contain valid UTF-8"),
        (put(b"\xef\xbb\xbf{}", "bom"), "expected value at line 1 column 1"),
        (put(b"", "empty"), "EOF while parsing a value at line 1 column 0"),
    ]
    for path, message in cases:
        with pytest.raises(OSError) as excinfo:
            read_lockfile(path)
        assert only_arg(excinfo) == message, path


ENTRY_BYTES = b'{"resolved":"r","integrity":"i","permissions":{}}'


@pytest.mark.parametrize("bad", [b"\xff", b"\xc3(", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82"])
@pytest.mark.parametrize("template", [
    b'{"lockfileVersion":1,"skills":{"a%s":' + ENTRY_BYTES + b'}}',                           # a skill name
    b'{"lockfileVersion":1,"skills":{"a":{"resolved":"%s","integrity":"i","permissions":{}}}}',  # a field's value
    b'{"lockfileVersion":1,"skills":{"a":{"resolved":"r\\n%s","integrity":"i","permissions":{}}}}',  # after an escape
    b'{"lockfileVersion":1,"skills":{"a":{"resolved":"r","integrity":"i","permissions":{},'
    b'"dependencies":{"b":"^1.0","%s":"1"}}}}',                                                 # a dependency's name
    b'{"lockfileVersion":1,"skills":{"a":' + ENTRY_BYTES[:-1] + b',"x":{"y":["z","%s"]}}}}',      # a member not a field
    b'{"lockfileVersion":1,"skills":{"a":' + ENTRY_BYTES[:-1] + b',"x":["%s"]}}}',                # the same, near the end
    b'{"lockfileVersion":1,"x%s":0,"skills":{}}',                                              # a top-level name
    b'{"lockfileVersion":1,"skills":{}}  %s',                                                  # after the document
    b'{"lockfileVersion":%s1,"skills":{}}',                                                    # outside any string
    b'{"lockfileVersion":1 "skills":{"a":"%s"}}',                                              # after a syntax problem
    b'{"lockfileVersion":1,"skills":{"b":' + ENTRY_BYTES + b',"a":{"resolved":"%s"}}}',        # in a broken entry
])
def test_read_refuses_text_that_is_not_utf8_wherever_it_lies(put, template, bad):
    # The check comes first, whatever else is wrong with the text: a text
    # that is not UTF-8 is refused as such even where the JSON breaks before
    # the bad bytes.
    with pytest.raises(OSError) as excinfo:
        read_lockfile(put(template.replace(b"%s", bad)))
    assert only_arg(excinfo) == "stream did not contain valid UTF-8"
    # With good bytes in their place, the same text reads, or fails for what
    # else is wrong with it.
    good = template.replace(b"%s", "é€😀".encode())
    try:
        read_lockfile(put(good))
    except OSError as error:
        assert len(error.args) == 1 and " at line " in error.args[0]


def test_read_follows_symlinks_and_reads_unsized_files(tmp_path, put):
    target = put(EXAMPLE_COMPACT)
    link = tmp_path / "link"
    link.symlink_to(target)
    assert read_lockfile(str(link)) == EXAMPLE_COMPACT
    # A pipe reports no size: the contents are read without the hint.
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child
        try:
            os.close(r)
            os.write(w, EXAMPLE_PRETTY.encode())
        finally:
            os._exit(0)
    os.close(w)
    try:
        assert read_lockfile(f"/proc/self/fd/{r}") == EXAMPLE_COMPACT
    finally:
        os.close(r)
        os.waitpid(pid, 0)


def test_interrupted_opens_and_reads_are_retried(tmp_path):
    """A FIFO fed slowly while a timer signal keeps interrupting the blocked open and reads."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    pid = os.fork()
    if pid == 0:  # pragma: no cover - the child
        try:
            with open(fifo, "wb") as f:
                for chunk in (EXAMPLE_PRETTY[:40], EXAMPLE_PRETTY[40:]):
                    time.sleep(0.1)
                    f.write(chunk.encode())
                    f.flush()
        finally:
            os._exit(0)
    alarms = []
    previous = signal.signal(signal.SIGALRM, lambda *_: alarms.append(1))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
        assert read_lockfile(str(fifo)) == EXAMPLE_COMPACT
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0, 0)
        signal.signal(signal.SIGALRM, previous)
        os.waitpid(pid, 0)
    assert alarms


def test_read_out_of_memory_when_the_size_cannot_be_reserved(tmp_path):
    path = tmp_path / "huge.lock"
    with open(path, "wb") as f:
        f.truncate(1 << 30)  # sparse: takes no space

    def child():
        vm = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
        limit = vm + (128 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        if resource.getrlimit(resource.RLIMIT_AS)[0] != limit:
            return "no limit"
        return read_lockfile(str(path))

    result = run_in_child(child)
    if result == ("ok", "no limit"):
        # qemu-user takes the call and limits nothing: its own memory shares
        # the process's address space.
        pytest.skip("an address-space limit does not take in this process (as under qemu-user emulation)")
    assert result == ("error", "OSError", "out of memory")


# --- write failures and the safe replacement -----------------------------------------------------------------

def test_refused_json_touches_nothing(tmp_path):
    existing = tmp_path / "skills.lock"
    existing.write_bytes(b"old contents\n")
    for text in ("", "{", '{"lockfileVersion": 1}', with_entry("{}")):
        with pytest.raises(ValueError):
            write_lockfile(str(existing), text)
        with pytest.raises(ValueError):
            write_lockfile(str(tmp_path / "new.lock"), text)
    assert existing.read_bytes() == b"old contents\n"
    assert os.listdir(tmp_path) == ["skills.lock"]


def test_parse_problems_come_before_path_problems(tmp_path):
    with pytest.raises(ValueError):
        write_lockfile(str(tmp_path / "a\0b"), "{}")


@pytest.mark.parametrize("name, message", [
    ("missing/skills.lock", os_message(2)),
    ("dir", os_message(21)),
    ("dir/", os_message(21)),
    ("file/", os_message(21)),
    ("file/x", os_message(20)),
    ("", os_message(2)),
    ("a\0b", "file name contained an unexpected NUL byte"),
])
def test_write_path_failures_leave_nothing_behind(tmp_path, monkeypatch, name, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "dir").mkdir()
    (tmp_path / "file").write_text("keep")
    with pytest.raises(OSError) as excinfo:
        write_lockfile(name, EXAMPLE_COMPACT)
    assert only_arg(excinfo) == message
    assert sorted(os.listdir(tmp_path)) == ["dir", "file"]
    assert os.listdir(tmp_path / "dir") == []
    assert (tmp_path / "file").read_text() == "keep"


def test_write_creates_with_umask_and_keeps_permission_bits(tmp_path):
    new = tmp_path / "new.lock"
    old_mask = os.umask(0o027)
    try:
        write_lockfile(str(new), EXAMPLE_COMPACT)
    finally:
        os.umask(old_mask)
    assert stat.S_IMODE(new.stat().st_mode) == 0o640
    for mode in (0o600, 0o644, 0o664, 0o755):
        new.chmod(mode)
        write_lockfile(str(new), EXAMPLE_COMPACT)
        assert stat.S_IMODE(new.stat().st_mode) == mode
    assert new.read_text() == EXAMPLE_PRETTY
    assert sorted(os.listdir(tmp_path)) == ["new.lock"]


@pytest.mark.skipif(os.geteuid() != 0, reason="changing the owner needs root")
def test_write_keeps_owner_and_group(tmp_path):
    path = tmp_path / "skills.lock"
    path.write_text("old")
    os.chown(path, 65534, 65534)
    write_lockfile(str(path), EXAMPLE_COMPACT)
    st = path.stat()
    assert (st.st_uid, st.st_gid) == (65534, 65534)
    assert path.read_text() == EXAMPLE_PRETTY


def test_write_through_symlinks_replaces_the_target_and_keeps_the_links(tmp_path):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "skills.lock"
    target.write_text("old")
    target.chmod(0o640)
    (tmp_path / "hop").symlink_to("real/skills.lock")  # relative, from the link's directory
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "link").symlink_to("../hop")
    write_lockfile(str(tmp_path / "sub" / "link"), EXAMPLE_COMPACT)
    assert os.readlink(tmp_path / "sub" / "link") == "../hop"
    assert os.readlink(tmp_path / "hop") == "real/skills.lock"
    assert target.read_text() == EXAMPLE_PRETTY
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path / "real")) == ["skills.lock"]
    # A dangling link gets its target created.
    (tmp_path / "dangling").symlink_to("real/new.lock")
    write_lockfile(str(tmp_path / "dangling"), EXAMPLE_COMPACT)
    assert (tmp_path / "real" / "new.lock").read_text() == EXAMPLE_PRETTY
    assert os.path.islink(tmp_path / "dangling")
    # A loop of links is refused like opening it would be.
    (tmp_path / "loop1").symlink_to("loop2")
    (tmp_path / "loop2").symlink_to("loop1")
    with pytest.raises(OSError) as excinfo:
        write_lockfile(str(tmp_path / "loop1"), EXAMPLE_COMPACT)
    assert only_arg(excinfo) == os_message(40)


def test_write_refuses_a_file_the_process_may_not_write(tmp_path):
    shared = tempfile.mkdtemp(prefix="rz-lockfile-")
    try:
        os.chmod(shared, 0o755)
        path = os.path.join(shared, "skills.lock")
        with open(path, "w") as f:
            f.write("old")
        os.chmod(path, 0o444)

        def child():
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            return write_lockfile(path, EXAMPLE_COMPACT)

        assert run_in_child(child) == ("error", "OSError", os_message(13))
        assert open(path).read() == "old"
        assert os.listdir(shared) == ["skills.lock"]

        # A file it may write in a directory it may not: rewritten in place.
        os.chmod(path, 0o666)
        assert run_in_child(child) == ("ok", None)
        assert open(path).read() == EXAMPLE_PRETTY
        assert os.listdir(shared) == ["skills.lock"]
    finally:
        for name in os.listdir(shared):
            os.unlink(os.path.join(shared, name))
        os.rmdir(shared)


def test_failed_write_leaves_the_old_file_intact(tmp_path):
    path = tmp_path / "skills.lock"
    path.write_text(EXAMPLE_PRETTY)
    big = '{"lockfileVersion":1,"skills":{},"x":0}'.replace("{}", "{" + ",".join(
        '"s%d":{"resolved":"%s","integrity":"i","permissions":{}}' % (i, "r" * 100) for i in range(200)) + "}")

    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
        return write_lockfile(str(path), big)

    assert run_in_child(child) == ("error", "OSError", os_message(27))
    assert path.read_text() == EXAMPLE_PRETTY
    assert os.listdir(tmp_path) == ["skills.lock"]


# --- the file kept: always rewritten in place ---------------------------------------------------------------

WRITER = 65534  # nobody / nogroup: the unprivileged user that writes
OTHER = 4321    # another user and group, neither root nor the writer
BIG = '{"lockfileVersion":1,"skills":{' + ",".join(
    '"s%d":{"resolved":"%s","integrity":"i","permissions":{}}' % (i, "r" * 100) for i in range(200)) + "}}"


def as_writer(fn):
    """fn run as the unprivileged writer (no supplementary groups), for run_in_child."""
    return as_user(WRITER, fn)


def file_state(path):
    st = os.stat(path)
    return st.st_ino, st.st_nlink, st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)


@pytest.fixture
def open_dir():
    """A directory outside pytest's private tree, so that another user can reach it."""
    directory = tempfile.mkdtemp(prefix="rz-lockfile-")
    os.chmod(directory, 0o755)
    yield directory
    os.chmod(directory, 0o700)
    shutil.rmtree(directory)


def test_hard_links_keep_sharing_the_file(tmp_path):
    first, second = tmp_path / "a.lock", tmp_path / "b.lock"
    first.write_text("old")
    os.link(first, second)
    ino = first.stat().st_ino
    write_lockfile(str(first), EXAMPLE_COMPACT)
    assert first.read_text() == second.read_text() == EXAMPLE_PRETTY
    assert (first.stat().st_ino, first.stat().st_nlink) == (ino, 2)
    # Longer old contents are cut to the new length.
    second.write_text(EXAMPLE_PRETTY * 3)
    write_lockfile(str(second), EXAMPLE_COMPACT)
    assert first.read_text() == EXAMPLE_PRETTY
    assert sorted(os.listdir(tmp_path)) == ["a.lock", "b.lock"]


def plain_open_error(path):
    """The error number with which opening `path` as a program opens a file to write it (O_WRONLY | O_CREAT,
    no truncation) fails in this process, or None."""
    try:
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o666))
    except OSError as e:
        return e.errno
    return None


# (directory mode, directory owner, file owner, file group, file mode)
KEEPING = [
    pytest.param(0o555, WRITER, WRITER, WRITER, 0o644, id="own-file-in-0555-directory"),
    pytest.param(0o755, 0, OTHER, OTHER, 0o666, id="others-0666-file-in-directory-of-root"),
    pytest.param(0o755, WRITER, OTHER, OTHER, 0o666, id="others-0666-file-in-own-directory"),
    pytest.param(0o755, WRITER, WRITER, OTHER, 0o664, id="own-file-of-a-group-not-ours"),
    pytest.param(0o1777, 0, OTHER, OTHER, 0o666, id="others-0666-file-in-sticky-1777-directory"),
    pytest.param(0o1777, 0, WRITER, WRITER, 0o640, id="own-file-in-sticky-1777-directory"),
    pytest.param(0o755, WRITER, WRITER, WRITER, 0o600, id="own-file-in-own-directory"),
]


@pytest.mark.skipif(os.geteuid() != 0, reason="switching to another user needs root")
@pytest.mark.parametrize("dir_mode, dir_owner, uid, gid, mode", KEEPING)
def test_an_unprivileged_writer_keeps_the_file(open_dir, dir_mode, dir_owner, uid, gid, mode):
    path = os.path.join(open_dir, "skills.lock")
    with open(path, "w") as f:
        f.write(EXAMPLE_PRETTY * 2)
    os.chown(path, uid, gid)
    os.chmod(path, mode)
    os.chown(open_dir, dir_owner, dir_owner)
    os.chmod(open_dir, dir_mode)
    before = file_state(path)
    # Where fs.protected_regular is set, another user's file in a sticky directory may not be opened so
    # (the sticky-directory row): the write is refused as that open is.
    refused = run_in_child(as_writer(lambda: plain_open_error(path)))[1]
    result = run_in_child(as_writer(lambda: write_lockfile(path, EXAMPLE_COMPACT)))
    if refused is None:
        assert result == ("ok", None)
        assert open(path).read() == EXAMPLE_PRETTY
    else:
        assert result == ("error", "OSError", os_message(refused))
        assert open(path).read() == EXAMPLE_PRETTY * 2
    assert file_state(path) == before
    assert os.listdir(open_dir) == ["skills.lock"]


@pytest.mark.parametrize("limit", [4096, len(EXAMPLE_PRETTY) + 1])
def test_in_place_write_beyond_the_size_limit_keeps_the_old_text(tmp_path, limit):
    first, second = tmp_path / "a.lock", tmp_path / "b.lock"
    first.write_text(EXAMPLE_PRETTY)
    os.link(first, second)

    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
        return write_lockfile(str(first), BIG)

    assert run_in_child(child) == ("error", "OSError", os_message(27))
    assert first.read_text() == second.read_text() == EXAMPLE_PRETTY
    assert first.stat().st_nlink == 2
    assert sorted(os.listdir(tmp_path)) == ["a.lock", "b.lock"]


def in_small_file_system(fn, directory, size="256k"):
    """fn(directory) run in a child, with a tmpfs of `size` mounted on `directory` in a mount namespace of the
    child's own (the machine's mounts are untouched); what run_in_child gives, or a skip where no namespace can
    be made."""
    def child(libc):
        if libc.mount(b"tmpfs", str(directory).encode(), b"tmpfs", 0, f"size={size}".encode()) != 0:
            return "no file system of our own"
        return fn(str(directory))
    result = in_mount_namespace(child)
    if result == ("ok", ("ran", "no file system of our own")):
        pytest.skip("no tmpfs can be mounted here")
    return result


def test_full_file_system_keeps_the_old_text_on_both_paths(tmp_path):
    def attempt(first):
        try:
            write_lockfile(first, BIG)
            return "written"
        except OSError as e:
            return e.args[0]

    def scenario(d):
        first, second = os.path.join(d, "a.lock"), os.path.join(d, "b.lock")
        write_lockfile(first, EXAMPLE_COMPACT)
        os.link(first, second)
        fill(d)
        seen = [attempt(first), open(first).read(), open(second).read(), os.stat(first).st_nlink]  # two links
        os.unlink(second)
        seen += [attempt(first), open(first).read(), sorted(os.listdir(d))]  # a lone file
        seen += [attempt(os.path.join(d, "new.lock")), sorted(os.listdir(d))]  # a new file: removed again
        os.unlink(os.path.join(d, "filler"))
        return seen + [attempt(first), open(first).read()]

    write_lockfile(str(tmp_path / "expected.lock"), BIG)
    (tmp_path / "small").mkdir()
    assert in_small_file_system(scenario, tmp_path / "small") == ("ok", ("ran", [
        os_message(28), EXAMPLE_PRETTY, EXAMPLE_PRETTY, 2,
        os_message(28), EXAMPLE_PRETTY, ["a.lock", "filler"],
        os_message(28), ["a.lock", "filler"],
        "written", (tmp_path / "expected.lock").read_text(),
    ]))


def test_write_to_a_device_writes_in_place():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with pytest.raises(OSError) as excinfo:
        write_lockfile("/dev/full", EXAMPLE_COMPACT)
    assert only_arg(excinfo) == os_message(28)
    write_lockfile("/dev/null", EXAMPLE_COMPACT)
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


# --- the JSON test corpus ------------------------------------------------------------------------------------

def corpus_cases():
    directory = SUITE / "test_parsing"
    if not directory.is_dir():
        return []
    return sorted(p.name for p in directory.iterdir() if p.suffix == ".json")


@pytest.mark.skipif(not (SUITE / "test_parsing").is_dir(), reason="JSON test corpus not available")
def test_json_corpus_as_an_unknown_member(tmp_path):
    """y_ cases are accepted, n_ cases refused with OSError, i_ cases either way, never a crash."""
    path = tmp_path / "case.lock"
    wrong = []
    for name in corpus_cases():
        case = (SUITE / "test_parsing" / name).read_bytes()
        path.write_bytes(b'{"lockfileVersion": 1, "skills": {}, "x": ' + case + b"}")
        try:
            result = read_lockfile(str(path))
        except OSError as e:
            assert len(e.args) == 1
            if name.startswith("y_"):
                wrong.append((name, str(e)))
        else:
            assert result == '{"lockfileVersion":1,"skills":{}}'
            if name.startswith("n_"):
                wrong.append((name, "accepted"))
    assert wrong == []


# --- hostile input -------------------------------------------------------------------------------------------

@pytest.mark.parametrize("depth", [1000, 1000000])
def test_deep_nesting_is_skipped_without_recursion(tmp_path, depth):
    path = str(tmp_path / "deep.lock")
    closed = '{"lockfileVersion": 1, "skills": {}, "x": ' + "[" * depth + "]" * depth + "}"
    write_lockfile(path, closed)
    assert read_lockfile(path) == '{"lockfileVersion":1,"skills":{}}'
    unclosed = '{"lockfileVersion": 1, "skills": {}, "x": ' + '{"a":[' * depth
    with pytest.raises(ValueError) as excinfo:
        write_lockfile(path, unclosed)
    assert only_arg(excinfo) == f"EOF while parsing a list at line 1 column {len(unclosed)}"
    # Deep nesting where a record is expected is an invalid type, read no further.
    with pytest.raises(ValueError) as excinfo:
        write_lockfile(path, '{"lockfileVersion": ' + "[" * depth)
    assert only_arg(excinfo) == "invalid type: sequence, expected u32 at line 1 column 20"


def test_huge_strings_and_many_members(tmp_path):
    path = str(tmp_path / "big.lock")
    huge = "é" * (8 << 20)
    text = with_entry('{"resolved":"%s","integrity":"i","permissions":{"network":{"outbound":[%s]}}}'
                      % (huge, ",".join(['"d"'] * 100000)))
    write_lockfile(path, text)
    result = json.loads(read_lockfile(path))
    assert result["skills"]["a"]["resolved"] == huge
    assert len(result["skills"]["a"]["permissions"]["network"]["outbound"]) == 100000
    with pytest.raises(ValueError) as excinfo:
        write_lockfile(path, '{"lockfileVersion": "' + "x" * (1 << 20))
    assert only_arg(excinfo) == f"EOF while parsing a string at line 1 column {(1 << 20) + 21}"


def test_mutated_texts_give_a_result_or_the_specified_exception(tmp_path):
    """Random edits of a valid file: a result that round-trips, or the one exception with one argument."""
    rng = random.Random(20240601)
    base = (EXAMPLE_PRETTY.replace('"d"', '"d", "\\u00e9\\n"').replace("0.5", "-1.25e-7")).encode()
    source, target = tmp_path / "source.lock", str(tmp_path / "target.lock")
    alphabet = b'{}[],:"\\0123456789.eE-+ntfu \n\t\x00\xc3\xa9'
    for _ in range(3000):
        data = bytearray(base)
        for _ in range(rng.randint(1, 4)):
            pos = rng.randrange(len(data) + 1)
            choice = rng.random()
            if choice < 0.4 and pos < len(data):
                data[pos] = rng.randrange(256)
            elif choice < 0.75:
                data[pos:pos] = bytes([rng.choice(alphabet)])
            else:
                del data[pos:pos + rng.randint(1, 8)]
        source.write_bytes(data)
        try:
            compact = read_lockfile(str(source))
        except OSError as e:
            assert len(e.args) == 1 and isinstance(e.args[0], str)
        else:
            write_lockfile(target, compact)
            assert read_lockfile(target) == compact
        try:
            text = data.decode()
        except UnicodeDecodeError:
            continue
        try:
            write_lockfile(target, text)
        except ValueError as e:
            assert len(e.args) == 1 and " at line " in e.args[0]

