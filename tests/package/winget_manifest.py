#!/usr/bin/python3
"""The winget manifest of the release that the release test made: the three files of a
multi-file manifest of schema 1.6.0, each with the fields that its schema requires, of
the types, patterns, lengths and values it allows; one package and version in all three;
the zip's address on the home page, and its SHA-256; nocturo.exe in the zip, with its
command; and the publisher, name, licence and summary of the AppStream metadata that the
Debian package carries.

usage: winget_manifest.py DIST
"""

import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ElementTree
import zipfile

import yaml

# Schema 1.6.0's own patterns (manifest.version, .installer and .defaultLocale).
IDENTIFIER = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
LOCALE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
PART = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION = rf"^{PART}(\.{PART}){{2}}$"
URL = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
SHA256 = r"^[A-Fa-f0-9]{64}$"
DATE = r"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def string(manifest, name, field, pattern=None, length=(1, None)):
    value = manifest.get(field)
    if not isinstance(value, str):
        check(False, f"{name}: {field} is {value!r}, not a string")
        return value
    low, high = length
    check(len(value) >= low and (high is None or len(value) <= high),
          f"{name}: {field} is {len(value)} long, not {low} to {high}")
    if pattern:
        check(re.match(pattern, value), f"{name}: {field} {value!r} does not match {pattern}")
    return value


def main():
    dist = sys.argv[1]
    deb = next(f for f in sorted(os.listdir(dist)) if f.endswith(".deb"))
    zip_name = next(f for f in sorted(os.listdir(dist)) if f.endswith("-windows-x86_64.zip"))
    version = deb.split("_")[1]
    folder = os.path.join(dist, "winget", "manifests", "q", "Quenlark", "nocturo", version)
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    wanted = ["Quenlark.nocturo.installer.yaml", "Quenlark.nocturo.locale.en-US.yaml",
              "Quenlark.nocturo.yaml"]
    if names != wanted:
        sys.exit(f"FAIL: {folder} holds {names}, not {wanted}")

    manifests = {}
    for name, kind in zip(wanted, ["installer", "defaultLocale", "version"]):
        with open(os.path.join(folder, name), encoding="utf-8") as manifest:
            content = manifest.read()
        schema = ("# yaml-language-server: $schema="
                  f"https://aka.ms/winget-manifest.{kind.lower()}.1.6.0.schema.json")
        check(content.splitlines()[0] == schema, f"{name} does not begin with {schema}")
        manifests[kind] = yaml.safe_load(content)
        manifest = manifests[kind]
        check(manifest.get("ManifestType") == kind, f"{name}: ManifestType is not {kind}")
        check(string(manifest, name, "ManifestVersion", MANIFEST_VERSION) == "1.6.0",
              f"{name}: ManifestVersion is not 1.6.0")
        check(string(manifest, name, "PackageIdentifier", IDENTIFIER, (1, 128)) ==
              "Quenlark.nocturo", f"{name}: PackageIdentifier is not Quenlark.nocturo")
        check(string(manifest, name, "PackageVersion", VERSION, (1, 128)) == version,
              f"{name}: PackageVersion is not {version}")

    check(string(manifests["version"], "version", "DefaultLocale", LOCALE, (1, 20)) ==
          manifests["defaultLocale"].get("PackageLocale"), "DefaultLocale is not PackageLocale")

    installer = manifests["installer"]
    check(installer.get("InstallerType") == "zip", "InstallerType is not zip")
    check(installer.get("NestedInstallerType") == "portable", "NestedInstallerType is not portable")
    nested = installer.get("NestedInstallerFiles")
    check(nested == [{"RelativeFilePath": "nocturo.exe", "PortableCommandAlias": "nocturo"}],
          f"NestedInstallerFiles is {nested!r}")
    string(installer, "installer", "ReleaseDate", DATE)
    installers = installer.get("Installers")
    check(isinstance(installers, list) and len(installers) == 1,
          f"Installers is {installers!r}, not one installer")
    entry = installers[0] if installers else {}
    check(entry.get("Architecture") == "x64", "the installer's Architecture is not x64")
    url = string(entry, "installer", "InstallerUrl", URL, (1, 2048))
    check(isinstance(url, str) and url.startswith("https://") and url.endswith("/" + zip_name),
          f"InstallerUrl {url!r} is not the home page's {zip_name}")
    sha256 = string(entry, "installer", "InstallerSha256", SHA256)
    with open(os.path.join(dist, zip_name), "rb") as zipped:
        data = zipped.read()
    check(isinstance(sha256, str) and sha256.lower() == hashlib.sha256(data).hexdigest(),
          f"InstallerSha256 is not the SHA-256 of {zip_name}")
    check("nocturo.exe" in zipfile.ZipFile(io.BytesIO(data)).namelist(),
          f"{zip_name} holds no nocturo.exe")

    # The metadata that the Debian package installs.
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(dist, deb)],
                         check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as files:
        metainfo = files.extractfile("./usr/share/metainfo/org.quenlark.nocturo.metainfo.xml")
        component = ElementTree.parse(metainfo).getroot()
    locale = manifests["defaultLocale"]
    for field, path, length in [("Publisher", "developer/name", (2, 256)),
                                ("PackageName", "name", (2, 256)),
                                ("License", "project_license", (3, 512)),
                                ("ShortDescription", "summary", (3, 256))]:
        check(string(locale, "defaultLocale", field, None, length) ==
              component.find(path).text, f"{field} is not the metadata's {path}")
    string(locale, "defaultLocale", "PackageLocale", LOCALE, (1, 20))
    string(locale, "defaultLocale", "Description", None, (3, 10000))
    for field in ["PublisherUrl", "PackageUrl"]:
        check(string(locale, "defaultLocale", field, URL, (1, 2048)) ==
              component.find("url[@type='homepage']").text, f"{field} is not the home page")

    for name, manifest in manifests.items():
        print(f"== {name}")
        print(yaml.safe_dump(manifest, sort_keys=False, width=1000).rstrip())
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print("PASS: the winget manifest is of schema 1.6.0, for the zip with its sum, and says"
          " what the metadata says")


if __name__ == "__main__":
    main()
