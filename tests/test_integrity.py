"""verify_integrity: SHA-512 integrity strings and the whole-string comparison."""

import base64
import hashlib

import pytest

from redidod_izir import verify_integrity

# FIPS 180-4 SHA-512 test vector for "abc", and the digest of the empty message.
ABC_DIGEST = bytes.fromhex(
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"
)
ABC = "sha512-" + base64.b64encode(ABC_DIGEST).decode()
EMPTY = "sha512-" + base64.b64encode(hashlib.sha512(b"").digest()).decode()


def test_abc_vector_is_returned_unchanged():
    got = verify_integrity(b"abc", ABC)
    assert got == ABC and type(got) is str and len(got) == 95 and got.endswith("==")


def test_empty_data():
    assert verify_integrity(b"", EMPTY) == EMPTY
    with pytest.raises(ValueError):
        verify_integrity(b"", ABC)


@pytest.mark.parametrize(
    "expected",
    [
        "",
        ABC[:-2],  # unpadded
        ABC + "\n",
        " " + ABC,
        "SHA512-" + ABC[7:],
        "sha384-" + ABC[7:],
        "sha256-" + ABC[7:],
        "sha512-" + base64.urlsafe_b64encode(ABC_DIGEST).decode(),
        "sha512-" + base64.b16encode(ABC_DIGEST).decode(),
        ABC + " " + EMPTY,
        ABC + "?opt",
        EMPTY,
        "sha512-é",
    ],
)
def test_mismatch_message(expected):
    with pytest.raises(ValueError) as info:
        verify_integrity(b"abc", expected)
    assert type(info.value) is ValueError
    assert info.value.args == (f"SHA-512 mismatch: expected {expected}, got {ABC}",)


def test_bytes_subclass_and_keywords():
    class Blob(bytes):
        pass

    assert verify_integrity(Blob(b"abc"), ABC) == ABC
    assert verify_integrity(expected_integrity=ABC, data=b"abc") == ABC


@pytest.mark.parametrize(
    ("data", "expected", "parameter"),
    [(bytearray(b"abc"), ABC, "data"), (memoryview(b"abc"), ABC, "data"), ("abc", ABC, "data"),
     (b"abc", ABC.encode(), "expected_integrity"), (b"abc", None, "expected_integrity")],
)
def test_argument_types(data, expected, parameter):
    with pytest.raises(TypeError, match=f"^argument '{parameter}': "):
        verify_integrity(data, expected)


def test_multi_megabyte_input_matches_hashlib():
    data = bytes(range(256)) * (5 * 4096 + 3)  # about 5 MB, not a multiple of the block size
    expected = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
    assert verify_integrity(data, expected) == expected
    with pytest.raises(ValueError):
        verify_integrity(data[:-1], expected)
