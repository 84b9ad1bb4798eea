package app.ovra.engine.edits;

import static app.ovra.engine.analysis.Fixtures.arr;

import java.io.IOException;
import java.nio.file.Path;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.interactive.action.PDActionURI;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink;

/**
 * Small tagged files in the patterns of other producers, each with what made the edits go wrong
 * on the real files: links keyed by /StructParent that the tree never reaches, page-wide marked
 * content around everything else, compact content syntax, indirect OBJRs without /Pg and no
 * /ParentTreeNextKey.
 */
final class ProducerFixtures {
    private ProducerFixtures() {}

    /**
     * LibreOffice's pattern: compact operators, a pagination artifact, a P with a Link inside
     * (its OBJR an indirect object without /Pg), a table with a Caption, no /ParentTreeNextKey.
     */
    static Path libreOffice(Path dir) throws IOException {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("""
                    /Artifact<</Type/Pagination>>BDC BT/F1 8 Tf 72 760 Td(Running head)Tj ET EMC
                    /H1<</MCID 0>>BDC BT/F1 18 Tf 72 700 Td(Report)Tj ET EMC
                    /P<</MCID 1>>BDC BT/F1 12 Tf 72 670 Td(See )Tj ET EMC
                    /Link<</MCID 2>>BDC BT/F1 12 Tf 100 670 Td(the site)Tj ET EMC
                    /P<</MCID 3>>BDC BT/F1 12 Tf 150 670 Td(.)Tj ET EMC
                    /Caption<</MCID 4>>BDC BT/F1 10 Tf 72 620 Td(Table 1)Tj ET EMC
                    /TH<</MCID 5>>BDC BT/F1 10 Tf 72 600 Td(Name)Tj ET EMC
                    /TH<</MCID 6>>BDC BT/F1 10 Tf 200 600 Td(Age)Tj ET EMC
                    /TD<</MCID 7>>BDC BT/F1 10 Tf 72 580 Td(Ann)Tj ET EMC
                    /TD<</MCID 8>>BDC BT/F1 10 Tf 200 580 Td(41)Tj ET EMC
                    /Figure<</MCID 9>>BDC q .2 .4 .8 rg 72 400 80 60 re f Q EMC
                    """);
            PDPage p2 = f.page("""
                    /P<</MCID 0>>BDC BT/F1 12 Tf 72 700 Td(More at )Tj ET EMC
                    /Link<</MCID 1>>BDC BT/F1 12 Tf 120 700 Td(the archive)Tj ET EMC
                    /Artifact<</Type/Pagination>>BDC BT/F1 8 Tf 72 40 Td(2)Tj ET EMC
                    """);
            COSDictionary doc = f.elem("Document", f.root(), null);
            COSDictionary h1 = f.elem("H1", doc, p1, 0);
            COSDictionary para = f.elem("P", doc, p1, 1);
            COSDictionary link = f.elem("Link", para, p1, 2);
            app.ovra.engine.analysis.Fixtures.kids(para).add(COSInteger.get(3));
            COSDictionary[] table = Fixtures.table(f, doc, p1, 4, 5);
            COSDictionary fig = f.elem("Figure", doc, p1, 9);
            fig.setString(COSName.ALT, "Blue box");
            COSDictionary para2 = f.elem("P", doc, p2, 0);
            COSDictionary link2 = f.elem("Link", para2, p2, 1);
            COSDictionary a1 = link(p1, new PDRectangle(100, 665, 50, 16), "https://example.org/", 2);
            COSDictionary a2 = link(p2, new PDRectangle(120, 695, 70, 16), "https://example.org/archive", 3);
            app.ovra.engine.analysis.Fixtures.kids(link).add(objr(a1, null));
            app.ovra.engine.analysis.Fixtures.kids(link2).add(objr(a2, null));
            parentTree(f, arr(COSInteger.get(0), arr(h1, para, link, para, table[0], table[1], table[2], table[3], table[4], fig),
                    COSInteger.get(1), arr(para2, link2), COSInteger.get(2), link, COSInteger.get(3), link2));
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            p2.getCOSObject().setInt(COSName.STRUCT_PARENTS, 1);
            return f.save(dir, "libreoffice-style.pdf");
        }
    }

    /**
     * WeasyPrint's pattern: each page wrapped in one page-wide /NonStruct sequence (MCID 0, a
     * NonStruct element) with every other tagged sequence nested inside it.
     */
    static Path weasyPrint(Path dir) throws IOException {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("""
                    /NonStruct <</MCID 0>> BDC
                    q 0.95 g 0 0 612 792 re f Q
                    /H1 <</MCID 1>> BDC BT /F1 18 Tf 72 700 Td (Heading) Tj ET EMC
                    /P <</MCID 2>> BDC BT /F1 12 Tf 72 670 Td (Body text) Tj ET EMC
                    /Figure <</MCID 3>> BDC q 1 0 0 rg 72 500 100 100 re f Q EMC
                    /P <</MCID 4>> BDC BT /F1 12 Tf 72 470 Td (After the figure) Tj ET EMC
                    EMC
                    """);
            PDPage p2 = f.page("""
                    /NonStruct <</MCID 0>> BDC
                    /Caption <</MCID 1>> BDC BT /F1 10 Tf 72 720 Td (Prices) Tj ET EMC
                    /TH <</MCID 2>> BDC BT /F1 10 Tf 72 700 Td (Item) Tj ET EMC
                    /TH <</MCID 3>> BDC BT /F1 10 Tf 200 700 Td (Cost) Tj ET EMC
                    /TD <</MCID 4>> BDC BT /F1 10 Tf 72 680 Td (Tea) Tj ET EMC
                    /TD <</MCID 5>> BDC BT /F1 10 Tf 200 680 Td (3) Tj ET EMC
                    /Figure <</MCID 6>> BDC q 0 0 1 rg 72 500 60 60 re f Q EMC
                    EMC
                    """);
            COSDictionary doc = f.elem("Document", f.root(), null);
            COSDictionary wrap1 = f.elem("NonStruct", doc, p1, 0);
            COSDictionary h1 = f.elem("H1", doc, p1, 1);
            COSDictionary para = f.elem("P", doc, p1, 2);
            COSDictionary fig = f.elem("Figure", doc, p1, 3);
            fig.setString(COSName.ALT, "Red square");
            COSDictionary para2 = f.elem("P", doc, p1, 4);
            COSDictionary wrap2 = f.elem("NonStruct", doc, p2, 0);
            COSDictionary[] table = Fixtures.table(f, doc, p2, 1, 2);
            COSDictionary fig2 = f.elem("Figure", doc, p2, 6);
            fig2.setString(COSName.ALT, "Blue square");
            parentTree(f, arr(COSInteger.get(0), arr(wrap1, h1, para, fig, para2),
                    COSInteger.get(1), arr(wrap2, table[0], table[1], table[2], table[3], table[4], fig2)));
            f.root().setInt(COSName.PARENT_TREE_NEXT_KEY, 2);
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            p2.getCOSObject().setInt(COSName.STRUCT_PARENTS, 1);
            return f.save(dir, "weasyprint-style.pdf");
        }
    }

    /**
     * WeasyPrint 70's tables shown as blocks: each Table wraps a second Table that holds the rows,
     * the caption too when there is one. Document: H1 (MCID 0), Table › Table › (Caption 1,
     * THead › TR › TH 2, TH 3, TBody › TR › TD 4, TD 5), P 6, Table › Table › (THead › TR › TH 7,
     * TH 8, TBody › TR › TD 9, TD 10), P 11.
     */
    static Path weasyPrintTables(Path dir) throws IOException {
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("""
                    /H1 <</MCID 0>> BDC BT /F1 18 Tf 72 720 Td (Prices) Tj ET EMC
                    /Caption <</MCID 1>> BDC BT /F1 10 Tf 72 690 Td (Price list) Tj ET EMC
                    /TH <</MCID 2>> BDC BT /F1 10 Tf 72 670 Td (Item) Tj ET EMC
                    /TH <</MCID 3>> BDC BT /F1 10 Tf 200 670 Td (Cost) Tj ET EMC
                    /TD <</MCID 4>> BDC BT /F1 10 Tf 72 650 Td (Tea) Tj ET EMC
                    /TD <</MCID 5>> BDC BT /F1 10 Tf 200 650 Td (3) Tj ET EMC
                    /P <</MCID 6>> BDC BT /F1 12 Tf 72 620 Td (Between the tables.) Tj ET EMC
                    /TH <</MCID 7>> BDC BT /F1 10 Tf 72 590 Td (Name) Tj ET EMC
                    /TH <</MCID 8>> BDC BT /F1 10 Tf 200 590 Td (Age) Tj ET EMC
                    /TD <</MCID 9>> BDC BT /F1 10 Tf 72 570 Td (Ann) Tj ET EMC
                    /TD <</MCID 10>> BDC BT /F1 10 Tf 200 570 Td (41) Tj ET EMC
                    /P <</MCID 11>> BDC BT /F1 12 Tf 72 540 Td (After the tables.) Tj ET EMC
                    """);
            COSDictionary doc = f.elem("Document", f.root(), null);
            COSArray owners = arr(f.elem("H1", doc, p1, 0));
            int mcid = 1;
            for (boolean caption : new boolean[] {true, false}) {
                COSDictionary table = f.elem("Table", f.elem("Table", doc, p1), p1);
                if (caption) {
                    owners.add(f.elem("Caption", table, p1, mcid++));
                }
                for (String[] group : new String[][] {{"THead", "TH"}, {"TBody", "TD"}}) {
                    COSDictionary row = f.elem("TR", f.elem(group[0], table, p1), p1);
                    owners.add(f.elem(group[1], row, p1, mcid++));
                    owners.add(f.elem(group[1], row, p1, mcid++));
                }
                owners.add(f.elem("P", doc, p1, mcid++));
            }
            parentTree(f, arr(COSInteger.get(0), owners));
            f.root().setInt(COSName.PARENT_TREE_NEXT_KEY, 1);
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            return f.save(dir, "weasyprint-tables.pdf");
        }
    }

    /**
     * Links keyed by /StructParent with no /ParentTreeNextKey: the first two are listed by OBJR,
     * the last two only in the ParentTree (keys 3 and 4), so a walk of the tree never meets them.
     * Page 1 also has an untagged text field.
     */
    static Path keyedLinks(Path dir) throws IOException {
        Path base;
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("""
                    /P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Links:) Tj ET EMC
                    /Link <</MCID 1>> BDC BT /F1 12 Tf 72 680 Td (one) Tj ET EMC
                    /Link <</MCID 2>> BDC BT /F1 12 Tf 72 660 Td (two) Tj ET EMC
                    /Link <</MCID 3>> BDC BT /F1 12 Tf 72 640 Td (three) Tj ET EMC
                    /Link <</MCID 4>> BDC BT /F1 12 Tf 72 620 Td (four) Tj ET EMC
                    /Figure <</MCID 5>> BDC q 0 1 0 rg 300 300 50 50 re f Q EMC
                    """);
            COSDictionary doc = f.elem("Document", f.root(), null);
            COSDictionary para = f.elem("P", doc, p1, 0);
            COSDictionary[] links = new COSDictionary[4];
            COSDictionary[] annots = new COSDictionary[4];
            for (int i = 0; i < 4; i++) {
                links[i] = f.elem("Link", doc, p1, i + 1);
                annots[i] = link(p1, new PDRectangle(72, 675 - 20 * i, 40, 16), "https://example.org/" + i, i + 1);
                if (i < 2) {
                    app.ovra.engine.analysis.Fixtures.kids(links[i]).add(objr(annots[i], p1));
                }
            }
            COSDictionary fig = f.elem("Figure", doc, p1, 5);
            fig.setString(COSName.ALT, "Green square");
            parentTree(f, arr(COSInteger.get(0), arr(para, links[0], links[1], links[2], links[3], fig),
                    COSInteger.get(1), links[0], COSInteger.get(2), links[1], COSInteger.get(3), links[2],
                    COSInteger.get(4), links[3]));
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            base = f.save(dir, "keyed-links-base.pdf");
        }
        Path out = dir.resolve("keyed-links.pdf");
        Fixtures.addTextField(base, out);
        return out;
    }

    /**
     * WeasyPrint 62's links: each Link element holds only its text, and its annotation's key names
     * an OBJR dictionary that no element lists. Links "one" and "two" share a line in the first P;
     * the third runs over two lines, with an annotation per line. The annotations are keyed 1 to 4
     * in an order other than the text's (two, line 2, one, line 1). Page 1 also has a figure and an
     * untagged text field. Returns the file; {@link #REFERENCE_KEYED_LINK_MCIDS} says which MCIDs lie
     * under each key.
     */
    static Path referenceKeyedLinks(Path dir) throws IOException {
        Path base;
        try (app.ovra.engine.analysis.Fixtures f = new app.ovra.engine.analysis.Fixtures()) {
            PDPage p1 = f.page("""
                    /P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (See ) Tj ET EMC
                    /Link <</MCID 1>> BDC BT /F1 12 Tf 100 700 Td (one) Tj ET EMC
                    /P <</MCID 2>> BDC BT /F1 12 Tf 130 700 Td (and) Tj ET EMC
                    /Link <</MCID 3>> BDC BT /F1 12 Tf 160 700 Td (two) Tj ET EMC
                    /P <</MCID 4>> BDC BT /F1 12 Tf 72 680 Td (Also) Tj ET EMC
                    /Link <</MCID 5>> BDC BT /F1 12 Tf 110 680 Td (a link that runs) Tj ET EMC
                    /Link <</MCID 6>> BDC BT /F1 12 Tf 72 664 Td (over two lines) Tj ET EMC
                    /Figure <</MCID 7>> BDC q 0 1 0 rg 300 300 50 50 re f Q EMC
                    """);
            COSDictionary doc = f.elem("Document", f.root(), null);
            COSDictionary para = f.elem("P", doc, p1, 0);
            COSDictionary one = f.elem("Link", para, p1, 1);
            app.ovra.engine.analysis.Fixtures.kids(para).add(COSInteger.get(2));
            COSDictionary two = f.elem("Link", para, p1, 3);
            COSDictionary para2 = f.elem("P", doc, p1, 4);
            COSDictionary runs = f.elem("Link", para2, p1, 5, 6);
            COSDictionary fig = f.elem("Figure", doc, p1, 7);
            fig.setString(COSName.ALT, "Green square");
            COSArray nums = arr(COSInteger.get(0), arr(para, one, para, two, para2, runs, runs, fig));
            PDRectangle[] rects = {new PDRectangle(158, 696, 24, 15), new PDRectangle(70, 660, 84, 15),
                new PDRectangle(98, 696, 24, 15), new PDRectangle(108, 676, 92, 15)};
            for (int i = 0; i < rects.length; i++) {
                COSDictionary objr = objr(link(p1, rects[i], "https://example.org/" + (i + 1), i + 1), p1);
                objr.setDirect(false);
                nums.add(COSInteger.get(i + 1));
                nums.add(objr);
            }
            parentTree(f, nums);
            p1.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
            base = f.save(dir, "reference-keyed-links-base.pdf");
        }
        Path out = dir.resolve("reference-keyed-links.pdf");
        Fixtures.addTextField(base, out);
        return out;
    }

    /** For keys 1 to 4 of {@link #referenceKeyedLinks}: the MCIDs of the Link element under that annotation. */
    static final java.util.List<java.util.List<Integer>> REFERENCE_KEYED_LINK_MCIDS =
            java.util.List.of(java.util.List.of(3), java.util.List.of(5, 6), java.util.List.of(1), java.util.List.of(5, 6));

    private static COSDictionary link(PDPage page, PDRectangle rect, String uri, int key) throws IOException {
        PDAnnotationLink a = new PDAnnotationLink();
        a.setRectangle(rect);
        a.setContents("Link to " + uri);
        PDActionURI action = new PDActionURI();
        action.setURI(uri);
        a.setAction(action);
        a.setPage(page);
        a.setStructParent(key);
        page.getAnnotations().add(a);
        page.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
        return a.getCOSObject();
    }

    /** An object reference, with /Pg only when {@code page} is given. */
    private static COSDictionary objr(COSDictionary obj, PDPage page) {
        COSDictionary objr = new COSDictionary();
        objr.setItem(COSName.TYPE, COSName.OBJR);
        objr.setItem(COSName.OBJ, obj);
        if (page != null) {
            objr.setItem(COSName.PG, page.getCOSObject());
        }
        return objr;
    }

    private static void parentTree(app.ovra.engine.analysis.Fixtures f, COSArray nums) {
        COSDictionary tree = new COSDictionary();
        tree.setItem(COSName.NUMS, nums);
        f.root().setItem(COSName.PARENT_TREE, tree);
        f.doc.getDocumentCatalog().setLanguage("en-US");
    }
}
