package app.ovra.engine.autotag;

import app.ovra.engine.edits.ContentRewriter;
import app.ovra.engine.edits.PageContent;
import java.io.IOException;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.List;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation;

/**
 * Removes an existing structure tree so that a document can be tagged afresh: the marked-content sequences that
 * carry an MCID are taken out of each page's content (with their EMC), the tree root and the keys that point into
 * its ParentTree are dropped. Artifacts, optional content and other marked content stay as they are; no painting
 * operator is touched.
 */
final class TagStripper {
    private final PDDocument doc;
    private final boolean hadTree;
    private final java.util.Set<org.apache.pdfbox.cos.COSStream> forms =
            java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>());

    /** Strips a document page by page ({@link #stripPage}, then {@link #finish}). */
    TagStripper(PDDocument doc) {
        this.doc = doc;
        this.hadTree = doc.getDocumentCatalog().getStructureTreeRoot() != null;
    }

    /** Whether the document had a structure tree. */
    boolean hadTree() {
        return hadTree;
    }

    /**
     * Takes the tags out of one page and the forms it uses. Returns the page's content as it now is, lexed: the
     * page is read for the layout from this, so that its content is lexed once where it had no tags.
     */
    ContentRewriter stripPage(PDPage page) throws IOException {
        ContentRewriter lexed = new ContentRewriter(PageContent.read(page));
        byte[] stripped = stripped(lexed, page.getResources());
        if (stripped != null) {
            PageContent.write(doc, page, stripped);
            lexed = new ContentRewriter(stripped);
        }
        stripForms(page.getResources(), forms, 0);
        page.getCOSObject().removeItem(COSName.STRUCT_PARENTS);
        try {
            for (PDAnnotation a : page.getAnnotations()) {
                a.getCOSObject().removeItem(COSName.STRUCT_PARENT);
            }
        } catch (IOException | RuntimeException e) {
            // A damaged /Annots array: those annotations keep their keys, which now point nowhere.
        }
        return lexed;
    }

    /** After every page: the tree root goes. */
    void finish() {
        doc.getDocumentCatalog().getCOSObject().removeItem(COSName.STRUCT_TREE_ROOT);
    }

    /** Form XObjects (and those they use) lose their tagged marked content and their ParentTree keys. */
    private static void stripForms(PDResources res, java.util.Set<org.apache.pdfbox.cos.COSStream> done, int depth)
            throws IOException {
        if (res == null || depth > 8) {
            return;
        }
        for (COSName name : res.getXObjectNames()) {
            org.apache.pdfbox.pdmodel.graphics.PDXObject x;
            try {
                x = res.getXObject(name);
            } catch (IOException | RuntimeException e) {
                continue;
            }
            if (!(x instanceof org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject form)
                    || !done.add(form.getCOSObject())) {
                continue;
            }
            org.apache.pdfbox.cos.COSStream stream = form.getCOSObject();
            stream.removeItem(COSName.STRUCT_PARENTS);
            stream.removeItem(COSName.STRUCT_PARENT);
            byte[] stripped = stripped(new ContentRewriter(PageContent.read(stream)), form.getResources());
            if (stripped != null) {
                PageContent.write(stream, stripped);
            }
            stripForms(form.getResources(), done, depth + 1);
        }
    }

    /** The content without its MCID marked-content operators; null when it has none. */
    private static byte[] stripped(ContentRewriter rw, PDResources resources) {
        List<ContentRewriter.Token> tokens = rw.tokens();
        Deque<int[]> open = new ArrayDeque<>();
        for (ContentRewriter.Instruction in : rw.instructions()) {
            switch (in.operator()) {
                case "BMC" -> open.push(new int[] {in.firstToken(), in.operatorToken(), 0});
                case "BDC" -> {
                    boolean mcid = in.operatorToken() - in.firstToken() >= 2
                            && hasMcid(rw, tokens.get(in.operatorToken() - 1), resources);
                    open.push(new int[] {in.firstToken(), in.operatorToken(), mcid ? 1 : 0});
                }
                case "EMC" -> {
                    if (open.isEmpty()) {
                        continue;
                    }
                    int[] o = open.pop();
                    if (o[2] == 1) {
                        rw.replaceTokens(o[0], o[1], "");
                        rw.replaceTokens(in.firstToken(), in.operatorToken(), "");
                    }
                }
                default -> { }
            }
        }
        return rw.changed() ? rw.apply() : null;
    }

    private static boolean hasMcid(ContentRewriter rw, ContentRewriter.Token props, PDResources res) {
        try {
            COSBase b = rw.operand(props);
            COSDictionary d = null;
            if (b instanceof COSDictionary dict) {
                d = dict;
            } else if (b instanceof COSName n && res != null) {
                PDPropertyList list = res.getProperties(n);
                d = list == null ? null : list.getCOSObject();
            }
            return d != null && d.getInt(COSName.MCID, -1) >= 0;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }
}
