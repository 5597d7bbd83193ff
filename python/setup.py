"""The wheel's metadata. make_wheel.sh writes the version (VERSION), the
platform (setup.cfg) and the library into the staged copy of this folder
that it builds; the entry points are entry_points.txt, which the CMake
install also puts into the module's dist-info."""

import pathlib

from setuptools import setup

here = pathlib.Path(__file__).parent
setup(
    name="parex",
    version=(here / "VERSION").read_text(encoding="ascii").strip(),
    description="Lists, reads, unpacks and packs parex archives, through libparex",
    long_description=(here / "README.txt").read_text(encoding="utf-8"),
    long_description_content_type="text/plain",
    license="MIT",
    python_requires=">=3.8",
    packages=["parex"],
    package_data={"parex": ["py.typed", "libparex.so.*", "parex.dll"]},
    entry_points=(here / "entry_points.txt").read_text(encoding="ascii"),
    zip_safe=False,
    classifiers=["License :: OSI Approved :: MIT License", "Typing :: Typed"],
)
