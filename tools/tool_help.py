"""The command line of our tools: the first line of the tool's description
above, its examples below, in every tool's --help."""

import argparse


def parser(doc, *examples):
    """An ArgumentParser whose help begins with the first paragraph of `doc`
    and ends with the examples, one command each."""
    return argparse.ArgumentParser(description=doc.strip().split("\n\n")[0],
                                   epilog="Example%s:\n%s" % ("s" if len(examples) > 1 else "",
                                                              "\n".join("  " + e for e in examples)),
                                   formatter_class=argparse.RawDescriptionHelpFormatter)
