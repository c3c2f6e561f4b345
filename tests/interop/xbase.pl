#!/usr/bin/perl
# An independent reader and writer of dBASE tables with memos (Perl's XBase), for the interop
# tests. Text passes through as bytes; the caller picks the code page.
#   xbase.pl read TABLE                 one line per live record: the fields joined by TAB, with
#                                       memo line breaks shown as \n
#   xbase.pl write TABLE VERSION        creates TABLE (NAME C(20), NOTE M) with VERSION (e.g. 0x8B)
#                                       and the records read from standard input, NAME<TAB>NOTE,
#                                       \n in NOTE standing for CR LF
use strict;
use warnings;
use XBase;

my ($command, $table, $version) = @ARGV;
if ($command eq 'read') {
    my $dbf = XBase->new($table) or die XBase->errstr;
    for my $i (0 .. $dbf->last_record) {
        my ($deleted, @values) = $dbf->get_record($i) or die $dbf->errstr;
        next if $deleted;
        print join("\t", map { my $v = defined $_ ? $_ : ''; $v =~ s/\r?\n/\\n/g; $v } @values), "\n";
    }
    $dbf->close;
} elsif ($command eq 'write') {
    # The low four bits give the kind of memo file; the memo bit is added for the M field.
    my $dbf = XBase->create(name => $table, version => hex($version) & 0x7F,
                            field_names => ['NAME', 'NOTE'], field_types => ['C', 'M'],
                            field_lengths => [20, 10], field_decimals => [0, 0])
        or die XBase->errstr;
    my $n = 0;
    while (my $line = <STDIN>) {
        chomp $line;
        my ($name, $note) = split /\t/, $line, 2;
        $note =~ s/\\n/\r\n/g;
        $dbf->set_record($n++, $name, $note) or die $dbf->errstr;
    }
    $dbf->close;
} else {
    die "usage: xbase.pl read TABLE | write TABLE VERSION\n";
}
