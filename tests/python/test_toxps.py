"""import toxps as a Python program uses it: the document of every option is
the command's, wrong names, types and values are refused, failures raise
toxps.Error and leave the destination and TMPDIR as they were, four threads
convert at once, the GIL is free while the writer works, and the progress
callback sees every page and can stop the call by False or by raising.

Run by ctest with PYTHONPATH holding the built module, TOXPS_CLI the command,
TOXPS_SAMPLES the sample pictures and SOURCE_DATE_EPOCH set."""
import os
import pathlib
import subprocess
import sys
import threading
import time
import warnings

import pytest

import toxps

SAMPLES = pathlib.Path(os.environ["TOXPS_SAMPLES"])
CLI = os.environ["TOXPS_CLI"]
PICTURES = [str(SAMPLES / name) for name in (
    "landscape-colour-72dpi.jpg", "portrait-colour-300dpi.jpg",
    "square-colour-96dpi-dpcm.jpg", "landscape-gray-96dpi.jpg")]


@pytest.fixture(autouse=True)
def private_tmpdir(tmp_path, monkeypatch):
    """The writer's temporary folder, watched for leftovers."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    yield tmp
    assert list(tmp.iterdir()) == []


def command_document(tmp_path, words, pictures=PICTURES):
    out = tmp_path / "cli.xps"
    subprocess.run([CLI, *words, "-o", str(out), *pictures], check=True)
    return out.read_bytes()


SAME = [
    ({}, []),
    ({"pagesize": "Letter-landscape"}, ["--pagesize", "Letter-landscape"]),
    ({"pagesize": "100x150mm", "margin": 0}, ["--pagesize", "100x150mm", "--margin", "0"]),
    ({"pagesize": "picture"}, ["--pagesize", "picture"]),
    ({"margin": "5mm"}, ["--margin", "5mm"]),
    ({"margin": 2.5}, ["--margin", "2.5"]),
    ({"fit": "shrink", "dpi": 150}, ["--fit", "shrink", "--dpi", "150"]),
    ({"dpi": "150x300"}, ["--dpi", "150x300"]),
    ({"auto_orient": True}, ["--auto-orient"]),
    ({"auto_orient": False, "fit": "into"}, []),
    ({"title": "T<&>\u00e9", "author": "A", "subject": "S", "keywords": "k1, k2"},
     ["--title", "T<&>\u00e9", "--author", "A", "--subject", "S", "--keywords", "k1, k2"]),
    ({"threads": 0}, ["--threads", "0"]),
    ({"threads": 3, "pagesize": "A5"}, ["--threads", "3", "--pagesize", "A5"]),
    ({"rotate": 90}, ["--rotate", "90"]),
    ({"exif_orientation": "ignore"}, ["--exif-orientation", "ignore"]),
    ({"layout": "2x2", "gap": "3mm"}, ["--layout", "2x2", "--gap", "3mm"]),
    ({"outline": True}, ["--outline"]),
    ({"store_once": False}, ["--store-once=false"]),
    # The dpcm sample's JFIF density is restated by default (the defaults' row).
    ({"jfif": False}, ["--jfif=false"]),
    ({"time": 2147483648, "title": "dated"}, ["--time", "2147483648", "--title", "dated"]),
]


@pytest.mark.parametrize("options,words", SAME, ids=[" ".join(w) or "defaults" for _, w in SAME])
def test_every_option_gives_the_commands_document(tmp_path, options, words):
    out = tmp_path / "module.xps"
    assert toxps.convert(PICTURES, out, **options) is None
    assert out.read_bytes() == command_document(tmp_path, words)


def test_the_time_is_the_options_else_source_date_epochs(tmp_path, monkeypatch):
    def dates(**options):
        out = tmp_path / "dated.xps"
        toxps.convert(PICTURES[:1], out, **options)
        import zipfile
        return {i.date_time for i in zipfile.ZipFile(out).infolist()}
    assert dates() == {(2023, 11, 14, 22, 13, 20)}  # SOURCE_DATE_EPOCH=1700000000 from ctest
    assert dates(time=0) == {(1980, 1, 1, 0, 0, 0)}  # before 1980: the first a ZIP entry holds
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "soon")
    assert dates(time=2147483648) == {(2038, 1, 19, 3, 14, 8)}  # the variable is not read
    with pytest.raises(ValueError, match="^SOURCE_DATE_EPOCH 'soon' is not a number"):
        dates()
    monkeypatch.delenv("SOURCE_DATE_EPOCH")
    assert dates() == {(1980, 1, 1, 0, 0, 0)}


def test_names_may_be_path_like_and_any_iterable(tmp_path):
    out = tmp_path / "module.xps"
    toxps.convert((pathlib.Path(p) for p in PICTURES), str(out))
    assert out.read_bytes() == command_document(tmp_path, [])


REFUSED = [
    ({"pagsize": "A4"}, TypeError, "unexpected keyword argument 'pagsize'"),
    ({"force": True}, TypeError, "unexpected keyword argument 'force'"),  # the command's own
    ({"pagesize": True}, TypeError, "option 'pagesize' must be a str or a number, not bool"),
    ({"margin": None}, TypeError, "option 'margin' must be a str or a number, not NoneType"),
    ({"auto_orient": 1}, TypeError, "option 'auto_orient' must be a bool, not int"),
    ({"threads": "2"}, TypeError, "option 'threads' must be an int, not str"),
    ({"threads": True}, TypeError, "option 'threads' must be an int, not bool"),
    ({"progress": "print"}, TypeError, "option 'progress' must be a callable, not str"),
    ({"pagesize": "A9"}, ValueError, "bad page size 'A9'"),
    ({"margin": "1furlong"}, ValueError, "bad length '1furlong'"),
    ({"margin": 400}, ValueError, "leaves no room on a 793 x 1122 px page"),
    ({"fit": "stretch"}, ValueError, "bad fit 'stretch'"),
    ({"dpi": 0}, ValueError, "bad resolution '0'"),
    ({"title": "a\x01z"}, ValueError, "control character"),
    ({"threads": -1}, ValueError, "bad threads '-1'"),
    ({"rotate": 45}, ValueError, "bad rotate '45'"),
    ({"rotate": "90"}, TypeError, "option 'rotate' must be an int, not str"),
    ({"outline": 1}, TypeError, "option 'outline' must be a bool, not int"),
]


@pytest.mark.parametrize("options,kind,reason", REFUSED, ids=[r for _, _, r in REFUSED])
def test_wrong_options_are_refused_and_write_nothing(tmp_path, options, kind, reason):
    out = tmp_path / "never.xps"
    with pytest.raises(kind) as raised:
        toxps.convert(PICTURES, out, **options)
    assert reason in str(raised.value)
    assert not out.exists()


@pytest.mark.parametrize("pictures,output,reason", [
    ([PICTURES[0], 7], "o.xps", "picture 2 must be a str, bytes or an os.PathLike, not int"),
    (PICTURES, 5, "output must be a str, bytes or an os.PathLike, not int"),
    (5, "o.xps", "not iterable"),
    (PICTURES[0], "o.xps", "pictures must be a list (an iterable) of names, not str"),
    (pathlib.Path(PICTURES[0]), "o.xps", "pictures must be a list (an iterable) of names, not PosixPath"),
])
def test_wrong_arguments_are_type_errors(pictures, output, reason):
    with pytest.raises(TypeError) as raised:
        toxps.convert(pictures, output)
    assert reason in str(raised.value)


@pytest.mark.parametrize("picture_tail,output_tail,reason", [
    ("\0x", "", "picture 1 holds a zero byte"),
    ("", "\0.jpg", "output holds a zero byte"),
])
def test_names_with_a_zero_byte_are_refused(tmp_path, picture_tail, output_tail, reason):
    with pytest.raises(ValueError, match=reason):
        toxps.convert([PICTURES[0] + picture_tail], str(tmp_path / "o.xps") + output_tail)
    assert not (tmp_path / "o.xps").exists()


@pytest.mark.parametrize("option", ["title", "pagesize", "margin"])
def test_an_option_with_a_zero_byte_is_refused(tmp_path, option):
    # C text would end at it: the settings would see another value than given.
    with pytest.raises(ValueError, match=f"^option '{option}' holds a zero byte$"):
        toxps.convert(PICTURES, tmp_path / "o.xps", **{option: "A4\0b"})
    assert not (tmp_path / "o.xps").exists()


def test_names_as_bytes_and_undecodable_str_name_the_same_files(tmp_path):
    # A name that is no UTF-8, as bytes and as the str os.fsdecode makes of it.
    raw = os.fsencode(str(tmp_path)) + b"/caf\xe9.jpg"
    with open(PICTURES[0], "rb") as source, open(raw, "wb") as copy:
        copy.write(source.read())
    seen = []
    reference = command_document(tmp_path, [], [PICTURES[0]])
    for picture, output in ((raw, os.fsencode(str(tmp_path)) + b"/\xff.xps"),
                            (os.fsdecode(raw), os.fsdecode(os.fsencode(str(tmp_path)) + b"/\xfe.xps"))):
        toxps.convert([picture], output, progress=lambda page, count, name: seen.append(name))
        assert open(os.fsencode(output), "rb").read() == reference
    # progress gets the name back as os.fsdecode gives it, whichever form was given.
    assert seen == [os.fsdecode(raw)] * 2


def test_bytes_and_a_file_object_get_the_files_document(tmp_path):
    out = tmp_path / "file.xps"
    toxps.convert(PICTURES, out, title="streamed")
    document = toxps.convert(PICTURES, None, title="streamed")
    assert isinstance(document, bytes) and document == out.read_bytes()
    assert toxps.convert(PICTURES, title="streamed") == document

    class Chunks:
        def __init__(self):
            self.chunks = []

        def write(self, data):
            self.chunks.append(data)
    sink = Chunks()
    assert toxps.convert(PICTURES, sink, title="streamed") is None
    assert b"".join(sink.chunks) == document
    with open(tmp_path / "opened.xps", "wb") as f:
        toxps.convert(PICTURES, f, title="streamed")
    assert (tmp_path / "opened.xps").read_bytes() == document


def test_a_file_object_that_raises_stops_the_conversion_with_its_exception(tmp_path):
    class Full:
        def write(self, data):
            raise OSError(28, "No space left on device")
    with pytest.raises(OSError, match="No space left"):
        toxps.convert(PICTURES, Full())
    with pytest.raises(toxps.Error):  # a bad picture fails before anything is written
        toxps.convert([tmp_path / "missing.jpg"], Full())


def two_page_tiff(tmp_path):
    """A 2x2 gray picture at 96 dpi, twice in one TIFF."""
    (tmp_path / "gray.pgm").write_bytes(b"P5\n2 2\n255\n\x00\x40\x80\xff")
    subprocess.run(["ppm2tiff", "-R", "96", str(tmp_path / "gray.pgm"), str(tmp_path / "gray.tif")], check=True)
    subprocess.run(["tiffcp", str(tmp_path / "gray.tif"), str(tmp_path / "gray.tif"), str(tmp_path / "two.tif")],
                   check=True)
    return str(tmp_path / "two.tif")


def test_a_failed_conversion_raises_and_keeps_the_old_document(tmp_path):
    out = tmp_path / "old.xps"
    out.write_bytes(b"old document")
    missing = tmp_path / "missing.jpg"
    # Only the failure tells of a missing picture: no warning beside it.
    with pytest.raises(toxps.SourceError) as raised, warnings.catch_warnings():
        warnings.simplefilter("error")
        toxps.convert([PICTURES[0], missing], out)
    assert str(raised.value) == f"page 2: '{missing}': No such file or directory"
    with pytest.raises(toxps.DestinationError, match="No such file or directory"):
        toxps.convert(PICTURES, tmp_path / "no" / "folder.xps")
    assert out.read_bytes() == b"old document"
    assert issubclass(toxps.Error, Exception) and toxps.__version__.count(".") == 2
    # Each kind is a toxps.Error, so that a program written before the kinds still catches them.
    assert all(issubclass(kind, toxps.Error) and kind is not toxps.Error
               for kind in (toxps.SourceError, toxps.DestinationError, toxps.StoppedError))


def test_progress_sees_every_page_in_order(tmp_path):
    seen = []
    toxps.convert(PICTURES, tmp_path / "p.xps", progress=lambda *args: seen.append(args))
    assert seen == [(i + 1, len(PICTURES), p) for i, p in enumerate(PICTURES)]
    # A TIFF of two pages names both; the pages after it keep their names.
    seen = []
    two = two_page_tiff(tmp_path)
    toxps.convert([PICTURES[0], two, PICTURES[1]], tmp_path / "t.xps", progress=lambda *args: seen.append(args))
    assert seen == [(1, 4, PICTURES[0]), (2, 4, two), (3, 4, two), (4, 4, PICTURES[1])]


def test_a_picture_cut_short_fails_with_no_warning_of_its_own(tmp_path):
    cut = tmp_path / "cut.tif"
    cut.write_bytes(pathlib.Path(two_page_tiff(tmp_path)).read_bytes()[:40])
    with pytest.raises(toxps.Error, match=r"^page 2: '.*cut\.tif': .*past the end of the file"), \
            warnings.catch_warnings():
        warnings.simplefilter("error")
        toxps.convert([PICTURES[0], cut], tmp_path / "cut.xps")
    assert not (tmp_path / "cut.xps").exists()


def test_progress_returning_false_stops_cleanly(tmp_path):
    out = tmp_path / "old.xps"
    out.write_bytes(b"old document")
    pages = []
    with pytest.raises(toxps.StoppedError, match="^the conversion: stopped by the caller$"):
        toxps.convert(PICTURES, out, progress=lambda page, count, picture: pages.append(page) or page < 2)
    assert pages == [1, 2]
    assert out.read_bytes() == b"old document"


def test_an_exception_in_progress_stops_cleanly_and_comes_out(tmp_path):
    out = tmp_path / "old.xps"
    out.write_bytes(b"old document")

    class Stop(Exception):
        pass

    calls = []

    def progress(page, count, picture):
        calls.append(page)
        raise Stop(page)

    with pytest.raises(Stop) as raised:
        toxps.convert(PICTURES, out, progress=progress)
    assert raised.value.args == (1,) and calls == [1]
    assert out.read_bytes() == b"old document"
    with pytest.raises(KeyboardInterrupt):  # not only Exception's kind
        toxps.convert(PICTURES, out, progress=lambda *a: (_ for _ in ()).throw(KeyboardInterrupt()))
    assert out.read_bytes() == b"old document"


def test_four_threads_convert_at_once(tmp_path):
    cases = [({}, []), ({"pagesize": "A5"}, ["--pagesize", "A5"]),
             ({"fit": "shrink", "threads": 0}, ["--fit", "shrink"]),
             ({"auto_orient": True, "title": "t"}, ["--auto-orient", "--title", "t"])]
    expected = [command_document(tmp_path, words, PICTURES * 25) for _, words in cases]
    start = threading.Barrier(len(cases))
    errors, pages = [], [0] * len(cases)

    def run(i):
        try:
            start.wait(timeout=30)

            def count(page, total, picture):
                pages[i] += 1
            toxps.convert(PICTURES * 25, tmp_path / f"t{i}.xps", progress=count, **cases[i][0])
        except BaseException as e:  # noqa: B902 - every failure is the test's
            errors.append(e)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert errors == [] and not any(t.is_alive() for t in threads)
    assert pages == [100] * len(cases)
    for i in range(len(cases)):
        assert (tmp_path / f"t{i}.xps").read_bytes() == expected[i], cases[i][1]


def test_the_gil_is_free_while_the_writer_works(tmp_path):
    # With switching left to the threads themselves, the counting thread can
    # run during convert only if convert lets go of the GIL: held, the count
    # would not move at all.
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    count, running = [0], [True]

    def counting():
        while running[0]:
            count[0] += 1
            time.sleep(0)  # lets the GIL go, as a blocking call would

    helper = threading.Thread(target=counting)
    try:
        helper.start()
        before = count[0]
        toxps.convert(PICTURES * 100, tmp_path / "big.xps")
        during = count[0] - before
    finally:
        running[0] = False
        helper.join()
        sys.setswitchinterval(old)
    assert during > 0


def test_warnings_go_to_the_warnings_module(tmp_path):
    # Two stray bytes after the first segment: the JPEG library warns, and
    # the page is written all the same.
    data = (SAMPLES / "landscape-gray-96dpi.jpg").read_bytes()
    end = 4 + int.from_bytes(data[4:6], "big")
    stray = tmp_path / "stray.jpg"
    stray.write_bytes(data[:end] + b"\0\0" + data[end:])
    out = tmp_path / "out.xps"
    with pytest.warns(UserWarning, match=r"^page 1: '.*stray\.jpg': Corrupt JPEG data: 2 extraneous"):
        toxps.convert([stray], out)
    assert out.read_bytes() == command_document(tmp_path, ["-q"], [str(stray)])
    # Warnings made errors stop the conversion with that error.
    out.write_bytes(b"old document")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="extraneous"):
            toxps.convert([stray, PICTURES[0]], out)
    assert out.read_bytes() == b"old document"
