package app.ovra.engine.pdf;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.transform.OutputKeys;
import javax.xml.transform.Transformer;
import javax.xml.transform.TransformerFactory;
import javax.xml.transform.dom.DOMSource;
import javax.xml.transform.stream.StreamResult;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.common.PDMetadata;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.ErrorHandler;
import org.xml.sax.InputSource;
import org.xml.sax.SAXParseException;

/**
 * The document's XMP metadata as an editable DOM. Edits touch only the properties they set;
 * everything else in the packet (other schemas, extension schemas) is written back as it was.
 */
public final class XmpPacket {
    static final String RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static final String DC = "http://purl.org/dc/elements/1.1/";
    public static final String PDFUAID = "http://www.aiim.org/pdfua/ns/id/";
    static final String XMLNS = "http://www.w3.org/2000/xmlns/";
    static final String XML = "http://www.w3.org/XML/1998/namespace";

    private static final String SKELETON = "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDF + "\"></rdf:RDF></x:xmpmeta>"
            + "<?xpacket end=\"w\"?>";

    private final Document dom;
    private final Element rdf;
    private boolean fresh;

    private XmpPacket(Document dom, Element rdf) {
        this.dom = dom;
        this.rdf = rdf;
    }

    /** True when the document had no readable packet and this one was started empty. */
    public boolean isFresh() {
        return fresh;
    }

    /** The catalog's packet, or a new empty one when there is none or it cannot be parsed. */
    public static XmpPacket of(PDDocument doc) {
        XmpPacket p = read(doc);
        if (p != null) {
            return p;
        }
        p = parse(SKELETON.getBytes(StandardCharsets.UTF_8));
        p.fresh = true;
        return p;
    }

    /** The catalog's packet, or null when there is none or it cannot be parsed. */
    public static XmpPacket read(PDDocument doc) {
        try {
            PDMetadata md = doc.getDocumentCatalog().getMetadata();
            if (md == null) {
                return null;
            }
            try (InputStream in = md.exportXMPMetadata()) {
                return parse(in.readAllBytes());
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /**
     * The packet in {@code bytes}, or null when it is not well-formed XML with an rdf:RDF element. Bytes that are
     * not valid in the packet's encoding are read as UTF-8 with replacement characters, so one damaged byte in a
     * title does not lose the whole packet.
     */
    static XmpPacket parse(byte[] bytes) {
        XmpPacket p = parse(new InputSource(new ByteArrayInputStream(bytes)));
        return p != null ? p : parse(new InputSource(new StringReader(new String(bytes, StandardCharsets.UTF_8))));
    }

    private static XmpPacket parse(InputSource source) {
        try {
            DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
            f.setNamespaceAware(true);
            f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
            f.setExpandEntityReferences(false);
            f.setXIncludeAware(false);
            DocumentBuilder b = f.newDocumentBuilder();
            b.setErrorHandler(QUIET);
            Document d = b.parse(source);
            NodeList list = d.getElementsByTagNameNS(RDF, "RDF");
            if (list.getLength() == 0) {
                return null;
            }
            return new XmpPacket(d, (Element) list.item(0));
        } catch (Exception e) {
            return null;
        }
    }

    /** A packet that is not well-formed is simply unreadable; nothing is printed. */
    private static final ErrorHandler QUIET = new ErrorHandler() {
        @Override
        public void warning(SAXParseException e) {
        }

        @Override
        public void error(SAXParseException e) {
        }

        @Override
        public void fatalError(SAXParseException e) throws SAXParseException {
            throw e;
        }
    };

    /** The x-default (or first) dc:title text, or null. */
    public String title() {
        Element title = first(DC, "title");
        if (title == null) {
            return null;
        }
        NodeList lis = title.getElementsByTagNameNS(RDF, "li");
        for (int i = 0; i < lis.getLength(); i++) {
            Element li = (Element) lis.item(i);
            if ("x-default".equals(li.getAttributeNS(XML, "lang"))) {
                return li.getTextContent();
            }
        }
        return lis.getLength() > 0 ? lis.item(0).getTextContent() : title.getTextContent();
    }

    /**
     * Whether dc:title is a language alternative (rdf:Alt), the one form in which readers of XMP take it as the
     * title. Some producers write it as plain text, which {@link #title} still reads.
     */
    public boolean titleIsLanguageAlternative() {
        Element title = first(DC, "title");
        return title != null && title.getElementsByTagNameNS(RDF, "Alt").getLength() > 0;
    }

    /**
     * Sets dc:title as a language alternative with one x-default entry. Characters XML cannot hold are left out
     * (see {@link #xmlText}).
     */
    public void setTitle(String text) {
        Element title = emptied(DC, "dc", "title");
        Element alt = dom.createElementNS(RDF, "rdf:Alt");
        Element li = dom.createElementNS(RDF, "rdf:li");
        li.setAttributeNS(XML, "xml:lang", "x-default");
        li.setTextContent(xmlText(text));
        alt.appendChild(li);
        title.appendChild(alt);
    }

    /** The dc:language entries, in order; empty when there are none. */
    public List<String> languages() {
        List<String> out = new ArrayList<>();
        Element language = first(DC, "language");
        if (language != null) {
            NodeList lis = language.getElementsByTagNameNS(RDF, "li");
            for (int i = 0; i < lis.getLength(); i++) {
                out.add(lis.item(i).getTextContent().trim());
            }
        }
        return out;
    }

    /** Sets dc:language to a bag holding this one language, the document's /Lang. */
    public void setLanguage(String language) {
        Element element = emptied(DC, "dc", "language");
        Element bag = dom.createElementNS(RDF, "rdf:Bag");
        Element li = dom.createElementNS(RDF, "rdf:li");
        li.setTextContent(xmlText(language));
        bag.appendChild(li);
        element.appendChild(bag);
    }

    /** The first property {@code ns}:{@code local}, created when missing, with its content removed. */
    private Element emptied(String ns, String prefix, String local) {
        Element e = first(ns, local);
        if (e == null) {
            e = dom.createElementNS(ns, prefix + ":" + local);
            description(ns, prefix).appendChild(e);
        }
        while (e.getFirstChild() != null) {
            e.removeChild(e.getFirstChild());
        }
        return e;
    }

    /**
     * {@code text} without the characters XML 1.0 cannot hold at all: NUL and the other C0 controls except tab,
     * line feed and carriage return, U+FFFE and U+FFFF, and surrogates that are not part of a pair. Markup
     * characters such as {@code &} and {@code <} stay; the serialiser escapes them.
     */
    public static String xmlText(String text) {
        StringBuilder out = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); ) {
            int c = text.codePointAt(i);
            i += Character.charCount(c);
            boolean allowed = c == 0x9 || c == 0xA || c == 0xD || c >= 0x20 && c <= 0xD7FF
                    || c >= 0xE000 && c <= 0xFFFD || c >= 0x10000 && c <= 0x10FFFF;
            if (allowed) {
                out.appendCodePoint(c);
            }
        }
        return out.toString();
    }

    /** The value of pdfuaid:part, as an element or an attribute of a description; null when absent. */
    public String pdfUaPart() {
        return simpleValue(PDFUAID, "part");
    }

    /** The value of pdfuaid:rev, or null when absent. */
    public String pdfUaRev() {
        return simpleValue(PDFUAID, "rev");
    }

    private String simpleValue(String ns, String local) {
        Element e = first(ns, local);
        if (e != null) {
            return e.getTextContent().trim();
        }
        for (Element d : descriptions()) {
            if (d.hasAttributeNS(ns, local)) {
                return d.getAttributeNS(ns, local).trim();
            }
        }
        return null;
    }

    /** Sets pdfuaid:part; part 2 also gets the pdfuaid:rev that PDF/UA-2 requires. */
    public void setPdfUaPart(String part) {
        normalisePdfUaPrefix();
        setSimple(PDFUAID, "pdfuaid", "part", part);
        if ("2".equals(part)) {
            setSimple(PDFUAID, "pdfuaid", "rev", "2024");
        }
    }

    /** Gives every property of the PDF/UA identification schema the prefix "pdfuaid". */
    public boolean normalisePdfUaPrefix() {
        boolean changed = false;
        List<Element> all = new ArrayList<>();
        collect(rdf, all);
        for (Element e : all) {
            if (PDFUAID.equals(e.getNamespaceURI()) && !"pdfuaid".equals(e.getPrefix())) {
                declare((Element) e.getParentNode(), "pdfuaid", PDFUAID);
                dom.renameNode(e, PDFUAID, "pdfuaid:" + e.getLocalName());
                changed = true;
            }
            NamedNodeMap attrs = e.getAttributes();
            List<Attr> wrong = new ArrayList<>();
            for (int i = 0; i < attrs.getLength(); i++) {
                Attr a = (Attr) attrs.item(i);
                if (PDFUAID.equals(a.getNamespaceURI()) && !"pdfuaid".equals(a.getPrefix())) {
                    wrong.add(a);
                }
            }
            for (Attr a : wrong) {
                declare(e, "pdfuaid", PDFUAID);
                dom.renameNode(a, PDFUAID, "pdfuaid:" + a.getLocalName());
                changed = true;
            }
        }
        return changed;
    }

    private void setSimple(String ns, String prefix, String local, String value) {
        for (Element d : descriptions()) {
            if (d.hasAttributeNS(ns, local)) {
                d.setAttributeNS(ns, prefix + ":" + local, xmlText(value));
                return;
            }
        }
        Element e = first(ns, local);
        if (e == null) {
            Element desc = description(ns, prefix);
            e = dom.createElementNS(ns, prefix + ":" + local);
            desc.appendChild(e);
        }
        e.setTextContent(xmlText(value));
    }

    private Element first(String ns, String local) {
        NodeList l = rdf.getElementsByTagNameNS(ns, local);
        return l.getLength() == 0 ? null : (Element) l.item(0);
    }

    private List<Element> descriptions() {
        List<Element> out = new ArrayList<>();
        for (Node n = rdf.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element e && RDF.equals(e.getNamespaceURI()) && "Description".equals(e.getLocalName())) {
                out.add(e);
            }
        }
        return out;
    }

    /** A description that already holds properties of {@code ns}, else a new one declaring it. */
    private Element description(String ns, String prefix) {
        for (Element d : descriptions()) {
            for (Node n = d.getFirstChild(); n != null; n = n.getNextSibling()) {
                if (n instanceof Element e && ns.equals(e.getNamespaceURI())) {
                    return d;
                }
            }
        }
        Element d = dom.createElementNS(RDF, "rdf:Description");
        d.setAttributeNS(RDF, "rdf:about", "");
        declare(d, prefix, ns);
        rdf.appendChild(d);
        return d;
    }

    private static void declare(Element e, String prefix, String ns) {
        e.setAttributeNS(XMLNS, "xmlns:" + prefix, ns);
    }

    private static void collect(Element e, List<Element> out) {
        out.add(e);
        for (Node n = e.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n instanceof Element c) {
                collect(c, out);
            }
        }
    }

    public byte[] serialize() throws IOException {
        try {
            Transformer t = TransformerFactory.newInstance().newTransformer();
            t.setOutputProperty(OutputKeys.OMIT_XML_DECLARATION, "yes");
            t.setOutputProperty(OutputKeys.ENCODING, "UTF-8");
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            t.transform(new DOMSource(dom), new StreamResult(out));
            return out.toByteArray();
        } catch (Exception e) {
            throw new IOException("Failed to write XMP metadata: " + e.getMessage(), e);
        }
    }

    /** Stores the packet as the catalog's metadata stream (uncompressed, as XMP readers expect). */
    public void writeTo(PDDocument doc) throws IOException {
        PDMetadata md = new PDMetadata(doc);
        md.importXMPMetadata(serialize());
        doc.getDocumentCatalog().setMetadata(md);
    }
}
