#!/usr/bin/python3
"""The release as a user gets it, from what `make package` wrote into DIST:
the .deb holds the program, its man page and the machine-readable copyright,
its Depends the program's libraries and those its renderer loads, and lintian finds no
error in it; the man page gives man no warning; the Windows zip holds
tga-reader.exe, README.txt and LICENSE.txt, with Windows line ends, in at
most 10 MB; `make install` in a new build folder puts the program, its
man page, the copyright and the changelog under PREFIX in a DESTDIR, and,
run by root in another user's tree or by its owner, leaves the tree its
owner's. Ends with the line `package: P passed, F failed, 0 skipped`.

Usage: package_test.py DIST BUILD_DIR VERSION
"""
import gzip
import os
import pwd
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import zipfile

ZIP_LIMIT = 10 * 1024 * 1024


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def default_stop_signals():
    """Puts the stop signals at their defaults, unblocked, in a child before
    it starts: whatever the tests were started with (nohup, a background
    job), a child acts on them as anywhere."""
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)


def run(*command, **options):
    """Runs command with standard input an empty pipe and its output and
    errors read to their ends."""
    return subprocess.run(command, input="", stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          preexec_fn=default_stop_signals, **options)


def check_deb(dist, version):
    deb = os.path.join(dist, f"tga-reader_{version}_{run('dpkg', '--print-architecture').stdout.strip()}.deb")
    assert os.path.exists(deb), f"no {deb}"
    listed = run("dpkg-deb", "--contents", deb).stdout
    for path in ("./usr/bin/tga-reader", "./usr/share/man/man1/tga-reader.1.gz",
                 "./usr/share/doc/tga-reader/copyright", "./usr/share/doc/tga-reader/changelog.gz"):
        assert re.search(rf" {re.escape(path)}$", listed, re.M), f"{path} is not in the .deb:\n{listed}"
    depends = run("dpkg-deb", "--field", deb, "Depends").stdout
    named = {d.strip().split(" ")[0] for d in depends.split(",")}
    # What the program links, and what SDL's renderer loads at run time.
    for package in ("libsdl2-2.0-0", "libc6", "libstdc++6", "libgcc-s1", "libgl1", "libegl1"):
        assert package in named, f"Depends lacks {package}: {depends!r}"
    assert run("dpkg-deb", "--field", deb, "Version").stdout.strip() == version
    with tempfile.TemporaryDirectory() as folder:
        run("dpkg-deb", "--extract", deb, folder)
        with open(os.path.join(folder, "usr/share/doc/tga-reader/copyright")) as f:
            assert f.readline() == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        program = os.path.join(folder, "usr/bin/tga-reader")
        answer = run(program, "--version", cwd=folder)
        assert (answer.returncode, answer.stdout) == (0, f"tga-reader {version}\n"), f"--version: {answer}"


def check_lintian(dist, version):
    deb = os.path.join(dist, f"tga-reader_{version}_{run('dpkg', '--print-architecture').stdout.strip()}.deb")
    checked = run("lintian", "--fail-on", "error", deb)
    assert checked.returncode == 0, f"lintian:\n{checked.stdout}{checked.stderr}"


def check_man_page(build_dir, version):
    page = os.path.join(build_dir, "tga-reader.1")
    shown = run("man", "--warnings", "--local-file", page, env=dict(os.environ, MANWIDTH="80"))
    assert shown.returncode == 0 and shown.stderr == "", f"man: {shown.stderr}"
    assert f"tga-reader {version}" in shown.stdout, "the man page names no version"


def check_zip(dist, version):
    name = f"tga-reader-{version}-windows-x64"
    path = os.path.join(dist, name + ".zip")
    assert os.path.getsize(path) <= ZIP_LIMIT, f"{path}: {os.path.getsize(path)} bytes"
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        assert names == [f"{name}/{f}" for f in ("LICENSE.txt", "README.txt", "tga-reader.exe")], names
        assert archive.read(f"{name}/tga-reader.exe")[:2] == b"MZ"
        for text in ("LICENSE.txt", "README.txt"):
            data = archive.read(f"{name}/{text}")
            assert data.count(b"\n") == data.count(b"\r\n") > 0, f"{text} has lines without CR LF"
        assert version.encode() in archive.read(f"{name}/README.txt")
        assert b"MIT License" in archive.read(f"{name}/LICENSE.txt")


def check_install(build_dir, version):
    """`make install` with PREFIX and DESTDIR, as in a fresh clone: its build
    folder is new, so nothing an earlier target built is there."""
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    with tempfile.TemporaryDirectory() as folder:
        print("make install from a new build folder (about 40 s on 2 cores)", flush=True)
        done = run("make", "--no-print-directory", "-C", source, "install", f"BUILD_DIR={folder}/build",
                   f"DESTDIR={folder}/dest", "PREFIX=/usr/local")
        assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
        root = os.path.join(folder, "dest/usr/local")
        program = os.path.join(root, "bin/tga-reader")
        assert os.access(program, os.X_OK), "no program installed"
        answer = run(program, "--version", cwd=folder)
        assert (answer.returncode, answer.stdout) == (0, f"tga-reader {version}\n"), f"--version: {answer}"
        with gzip.open(os.path.join(root, "share/man/man1/tga-reader.1.gz"), "rt") as f:
            assert f.readline().startswith(".TH TGA-READER 1 ")
        for path in ("share/doc/tga-reader/copyright", "share/doc/tga-reader/changelog.gz"):
            assert os.path.exists(os.path.join(root, path)), f"{path} is not installed"


NOBODY = 65534


def copy_of_tree(source, folder):
    """The source tree without its build folders, as a fresh clone has it."""
    top = os.path.abspath(source)
    skipped = lambda at, names: [n for n in names if os.path.abspath(at) == top and
                                 (n.startswith("build") or n in (".git", "dist"))]
    tree = os.path.join(folder, "tree")
    shutil.copytree(source, tree, ignore=skipped, symlinks=True)
    return tree


def as_owner(owner):
    """subprocess options that run a command as owner, with no display."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
    if owner == os.getuid():
        return {"env": env}
    return {"env": env, "user": owner, "group": owner, "extra_groups": []}


def check_install_leaves_the_tree_its_owners(build_dir, version):
    """`make install` run by root (as `sudo make install` is) in a tree of
    another user's, and by the tree's owner, leaves every file of the tree
    the owner's, so that the owner's next `make run` works; a user who
    cannot write PREFIX and has no sudo hears so in one line before
    anything is built."""
    source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    owner = NOBODY if os.getuid() == 0 else os.getuid()
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        tree = copy_of_tree(source, folder)
        if owner != os.getuid():
            for at, folders, files in os.walk(tree):
                for name in [at] + [os.path.join(at, n) for n in folders + files]:
                    os.lchown(name, owner, owner)
        print("make install, then make run as the tree's owner (about 10 s on 2 cores)", flush=True)
        for who in sorted({os.getuid(), owner}):
            dest = os.path.join(folder, f"dest-{who}")
            os.mkdir(dest)
            os.chown(dest, who, who)
            done = run("make", "-C", tree, "install", f"DESTDIR={dest}", **as_owner(who))
            assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
            strangers = [os.path.join(at, n) for at, folders, files in os.walk(tree) for n in folders + files
                         if os.lstat(os.path.join(at, n)).st_uid != owner]
            assert strangers == [], f"make install by {who} left files of another owner: {strangers[:5]}"
            shown = run("make", "-C", tree, "run", **as_owner(owner))
            assert shown.returncode == 0 and "Done: build/run/test.tga is written" in shown.stdout, \
                f"make run after make install by {who}: {shown.stdout[-2000:]}{shown.stderr[-2000:]}"
        if shutil.which("sudo") is None:
            shutil.rmtree(os.path.join(tree, "build"))
            closed = os.path.join(folder, "closed")
            os.mkdir(closed, 0o555)
            refused = run("make", "-s", "-C", tree, "install", f"PREFIX={closed}/usr", **as_owner(owner))
            said = (f"make install: {closed}/usr is not writable by {pwd.getpwuid(owner).pw_name} and there is no sudo: "
                    "run it as root\n")
            assert (refused.returncode, refused.stdout) == (2, said), f"no sudo: {refused}"
            assert not os.path.exists(os.path.join(tree, "build")), "no sudo: the build ran first"


def main():
    dist, build_dir, version = sys.argv[1:4]
    checks = [(check_deb, dist), (check_lintian, dist), (check_zip, dist), (check_man_page, build_dir),
              (check_install, build_dir), (check_install_leaves_the_tree_its_owners, build_dir)]
    passed = failed = 0
    for check, where in checks:
        try:
            check(where, version)
            passed += 1
        except AssertionError as error:
            failed += 1
            print(f"FAIL {check.__name__}: {error}")
    print(f"package: {passed} passed, {failed} failed, 0 skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
