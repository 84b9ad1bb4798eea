package app.ovra.engine.edits;

import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.PaintEvent;
import app.ovra.engine.content.PaintKind;
import app.ovra.engine.base.EngineException;
import com.fasterxml.jackson.databind.node.ArrayNode;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * Untagged painting inside form XObjects whose Do cannot be wrapped as a whole, because the same
 * form also paints tagged or artifact content. Such content is wrapped inside the form itself,
 * which changes every place the form is drawn: that is done only when no Do of the form stands in
 * tagged content (there its content is tagged already, and an artifact would sit inside it) and
 * no other form draws it (its context there is not known).
 */
final class UntaggedForms {
    /** Form XObjects read at most when looking for forms drawn by forms. */
    private static final int MAX_FORMS = 10_000;

    private UntaggedForms() {}

    /** Where a form is drawn at page level, and whether any of those places is tagged content. */
    private static final class Uses {
        final List<Integer> pages = new ArrayList<>();
        final List<String> names = new ArrayList<>();
        boolean inTagged;
        /** A Do on one of the pages being marked, outside tagged and artifact content. */
        boolean untaggedUse;
    }

    /** Wraps the untagged content of such forms drawn on pages {@code from}..{@code to}; returns how many runs. */
    static int wrap(PDDocument doc, int from, int to, ArrayNode warnings) throws IOException, EngineException {
        Map<COSStream, Uses> uses = new LinkedHashMap<>();
        Map<COSStream, COSDictionary> pageResources = new IdentityHashMap<>();
        int pageNumber = 0;
        for (PDPage page : doc.getPages()) {
            pageNumber++;
            Map<COSName, COSStream> named = forms(page.getResources() == null ? null : page.getResources().getCOSObject());
            if (named.isEmpty()) {
                continue;
            }
            ContentRewriter rw = new ContentRewriter(PageContent.read(page));
            List<ContentRewriter.Instruction> ins = rw.instructions();
            List<PaintEvent> draws = new ArrayList<>();
            ContentPass.scan(page, pageNumber, e -> {
                if (e.kind() == PaintKind.FORM) {
                    draws.add(e);
                }
            });
            for (PaintEvent e : draws) {
                if (e.operatorIndex() >= ins.size() || !ins.get(e.operatorIndex()).operator().equals("Do")) {
                    continue;
                }
                ContentRewriter.Instruction in = ins.get(e.operatorIndex());
                if (in.operatorToken() == in.firstToken()
                        || !(rw.operand(rw.tokens().get(in.operatorToken() - 1)) instanceof COSName name)
                        || !named.containsKey(name)) {
                    continue;
                }
                COSStream form = named.get(name);
                Uses u = uses.computeIfAbsent(form, f -> new Uses());
                u.inTagged |= e.context().tagged();
                if (pageNumber >= from && pageNumber <= to && e.context().untagged()) {
                    u.untaggedUse = true;
                    u.pages.add(pageNumber);
                    u.names.add(name.getName());
                    pageResources.putIfAbsent(form, page.getResources().getCOSObject());
                }
            }
        }
        Set<COSStream> nested = nestedForms(doc);
        int wrapped = 0;
        for (Map.Entry<COSStream, Uses> en : uses.entrySet()) {
            COSStream form = en.getKey();
            Uses u = en.getValue();
            if (!u.untaggedUse) {
                continue;
            }
            PDPage view = asPage(form, pageResources.get(form));
            UntaggedContent.Wrapped w = UntaggedContent.wrapRuns(view, u.pages.get(0),
                    PageContent.read(form));
            if (w.runs() == 0) {
                continue;
            }
            if (u.inTagged || nested.contains(form)) {
                warnings.add("Page " + u.pages.get(0) + ": form XObject /" + u.names.get(0) + " holds untagged content, but "
                        + (u.inTagged ? "it is also drawn inside tagged content" : "another form XObject also draws it")
                        + ", so marking that content as /Artifact inside the form would change those places too; it was "
                        + "left untagged. Tag it in the source document and export again.");
                continue;
            }
            PageContent.write(form, w.content());
            wrapped += w.runs();
        }
        return wrapped;
    }

    /** A form XObject seen as a page: its content, its resources (the page's when it has none) and its box. */
    private static PDPage asPage(COSStream form, COSDictionary pageResources) {
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.TYPE, COSName.PAGE);
        d.setItem(COSName.CONTENTS, form);
        COSDictionary res = form.getCOSDictionary(COSName.RESOURCES);
        d.setItem(COSName.RESOURCES, res != null ? res : pageResources);
        COSArray box = form.getCOSArray(COSName.BBOX);
        if (box != null) {
            d.setItem(COSName.MEDIA_BOX, box);
        }
        return new PDPage(d);
    }

    /** The form XObjects that form XObjects draw (by a Do in their content). */
    private static Set<COSStream> nestedForms(PDDocument doc) throws IOException {
        Set<COSStream> out = Collections.newSetFromMap(new IdentityHashMap<>());
        Set<COSStream> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        List<COSStream> todo = new ArrayList<>();
        for (PDPage page : doc.getPages()) {
            todo.addAll(forms(page.getResources() == null ? null : page.getResources().getCOSObject()).values());
        }
        for (int i = 0; i < todo.size() && i < MAX_FORMS; i++) {
            COSStream form = todo.get(i);
            if (!seen.add(form)) {
                continue;
            }
            Map<COSName, COSStream> named = forms(form.getCOSDictionary(COSName.RESOURCES));
            todo.addAll(named.values());
            ContentRewriter rw = new ContentRewriter(PageContent.read(form));
            for (ContentRewriter.Instruction in : rw.instructions()) {
                if (in.operator().equals("Do") && in.operatorToken() > in.firstToken()
                        && rw.operand(rw.tokens().get(in.operatorToken() - 1)) instanceof COSName name
                        && named.containsKey(name)) {
                    out.add(named.get(name));
                }
            }
        }
        return out;
    }

    /** The form XObjects a resource dictionary names. */
    private static Map<COSName, COSStream> forms(COSDictionary resources) {
        Map<COSName, COSStream> out = new LinkedHashMap<>();
        COSDictionary xobjects = resources == null ? null : resources.getCOSDictionary(COSName.XOBJECT);
        if (xobjects != null) {
            for (COSName name : xobjects.keySet()) {
                if (xobjects.getDictionaryObject(name) instanceof COSStream form
                        && COSName.FORM.equals(form.getCOSName(COSName.SUBTYPE))) {
                    out.put(name, form);
                }
            }
        }
        return out;
    }
}
