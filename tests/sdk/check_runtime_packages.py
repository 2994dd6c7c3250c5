"""Checks the README's run-time packages against what the built programs need.

    check_runtime_packages.py README READELF PROGRAM... -- LIBRARY...

Every shared library that `readelf -d` names as NEEDED by a program or library of the
product (but one the tree installs itself) must come, on a 64-bit Debian machine with
multi-arch, from a package the README's `apt-get install` line names (as name:i386) or
from one of that package's direct dependencies. The biarch paragraph ("Without
multi-arch") must serve the libraries (the module, the class library) the same way from
the biarch packages it names, and must name each i386 package that pollhost needs beyond
them. The owners of the libraries are asked of dpkg, so the machine must have them
installed (the product build links against them).
"""
import re
import subprocess
import sys


def fail(message):
    print("check_runtime_packages: " + message, file=sys.stderr)
    sys.exit(1)


def install_section(readme):
    match = re.search(r"^## Install\n(.*?)^## ", readme, re.S | re.M)
    if not match:
        fail("README has no section '## Install'")
    return match.group(1)


def multiarch_packages(section):
    """The packages of the fenced `sudo apt-get install` line after dpkg --add-architecture."""
    match = re.search(r"dpkg --add-architecture i386\n(?:.*\n)*?sudo apt-get install ([^\n`]+)\n",
                      section)
    if not match:
        fail("the install section has no `sudo apt-get install` after dpkg --add-architecture")
    return match.group(1).split()


def biarch_paragraph(section):
    match = re.search(r"^Without multi-arch.*?(?=\n\n|\Z)", section, re.S | re.M)
    if not match:
        fail("the install section has no paragraph 'Without multi-arch'")
    return match.group(0)


def dynamic_section(readelf, path):
    return subprocess.run([readelf, "-d", path], check=True, capture_output=True, text=True).stdout


def needed(readelf, path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic_section(readelf, path))


def soname(readelf, path):
    found = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic_section(readelf, path))
    return found[0] if found else path.rsplit("/", 1)[-1]


def owner(library, directories):
    """The package that holds `library` in one of `directories`, or None."""
    for directory in directories:
        run = subprocess.run(["dpkg-query", "-S", directory + "/" + library],
                             capture_output=True, text=True)
        if run.returncode == 0:
            # "libc6:i386: /lib/i386-linux-gnu/libc.so.6" (a file of two packages: "a, b: ...")
            return run.stdout.split(": ", 1)[0].split(", ")[0]
    return None


def bare(package):
    return package.split(":")[0]


def served(packages):
    """The packages themselves and their direct dependencies, by bare name."""
    names = set()
    for package in packages:
        names.add(bare(package))
        run = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", package],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail("dpkg does not know the README's package " + package)
        for alternative in re.split(r"[,|]", run.stdout):
            name = alternative.strip().split(" ")[0]
            if name:
                names.add(bare(name))
    return names


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 3 or "--" not in arguments:
        fail("usage: check_runtime_packages.py README READELF PROGRAM... -- LIBRARY...")
    readme_path, readelf = arguments[0], arguments[1]
    split = arguments.index("--")
    programs, libraries = arguments[2:split], arguments[split + 1:]
    own = {soname(readelf, path) for path in libraries}
    with open(readme_path, encoding="utf-8") as file:
        section = install_section(file.read())
    multiarch = multiarch_packages(section)
    for package in multiarch:
        if not package.endswith(":i386"):
            fail("the README names " + package + " without :i386")
    paragraph = biarch_paragraph(section)
    biarch = re.findall(r"`sudo apt-get install ([^`]+)`", paragraph)
    if not biarch:
        fail("the biarch paragraph names no `sudo apt-get install` command")
    biarch = biarch[0].split()

    multiarch_names = served(multiarch)
    biarch_names = served(biarch)
    problems = []
    for path in programs + libraries:
        for library in needed(readelf, path):
            if library in own:
                continue  # installed by the tree itself (the class library)
            package = owner(library, ["/usr/lib/i386-linux-gnu", "/lib/i386-linux-gnu"])
            if package is None:
                problems.append(f"{path} needs {library}, which no installed i386 package holds")
                continue
            if bare(package) not in multiarch_names:
                problems.append(f"{path} needs {library} of {bare(package)}:i386, which the "
                                f"README's apt-get install line does not bring")
            biarch_package = owner(library, ["/usr/lib32", "/lib32"])
            if path in libraries:
                if biarch_package is None or bare(biarch_package) not in biarch_names:
                    problems.append(f"{path} needs {library}, which the biarch packages "
                                    f"{' '.join(biarch)} do not bring")
            elif biarch_package is None or bare(biarch_package) not in biarch_names:
                if bare(package) + ":i386" not in paragraph:
                    problems.append(f"{path} needs {library} of {bare(package)}:i386, which "
                                    f"the biarch paragraph does not name")
    if problems:
        fail("the README's install section is out of date:\n  " + "\n  ".join(problems))
    print("the README names every run-time package of " +
          ", ".join(p.rsplit("/", 1)[-1] for p in programs + libraries))


main()
